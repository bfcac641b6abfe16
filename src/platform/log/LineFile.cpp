/*
 * Appends lines to a file under a lock, and starts a new file once a size is reached. Each append
 * measures the end of the file first, because a failed write is undone by cutting back to that
 * length. If the cut fails too, a flag makes the next line begin with a line feed.
 */
#include "platform/log/LineFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/log/Trace.h"

namespace Nerb {

LineFile::LineFile(std::filesystem::path file, std::optional<std::uintmax_t> rotateAt)
    : m_file(std::move(file)), m_rotateAt(rotateAt)
{
    std::filesystem::create_directories(m_file.parent_path());
    open();
    if (!descriptor()) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + m_file.string());
    }
}

void LineFile::open()
{
    m_descriptor.emplace(
        ::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(kPrivateFile)));
}

void LineFile::append(std::string line)
{
    line += '\n';
    const std::lock_guard guard(m_mutex);
    off_t end = ::lseek(descriptor().get(), 0, SEEK_END);
    // The size is checked before the write, so the line that crosses the limit stays in the old
    // file.
    if (m_rotateAt && end >= static_cast<off_t>(*m_rotateAt)) {
        std::error_code ignored;
        std::filesystem::rename(m_file, m_file.string() + ".1", ignored);
        open();
        // Measured again, since a later cut must use the length of the file now open.
        end = ::lseek(descriptor().get(), 0, SEEK_END);
    }
    if (m_endsInHalfALine) {
        line.insert(line.begin(), '\n');
    }
    if (descriptor().writeAll(line)) {
        m_endsInHalfALine = false;
        return;
    }
    // A full disk refuses the rest of a line, but not the cut: the file ends where it did, with a whole line.
    m_endsInHalfALine = end < 0 || ::ftruncate(descriptor().get(), end) != 0;
    SM_TRACE(Failure, "LineFile::append>>cannot write to %s", m_file);
}

} // namespace Nerb
