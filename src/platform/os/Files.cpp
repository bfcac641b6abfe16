/*
 * Reads and replaces whole files through descriptors that close themselves. A replacement is
 * written to a temporary file and synced, then renamed over the old one, and the folder is synced
 * last, so that the new name lasts too.
 */
#include "platform/os/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace Nerb {

namespace fs = std::filesystem;

Descriptor::~Descriptor()
{
    const int error = errno;
    if (*this) {
        ::close(m_descriptor);
    }
    errno = error;
}

bool Descriptor::writeAll(std::string_view bytes) const
{
    while (!bytes.empty()) {
        // A write may take only a part of the bytes; the loop goes on with the rest.
        const ssize_t written = TEMP_FAILURE_RETRY(::write(m_descriptor, bytes.data(), bytes.size()));
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

std::optional<std::string> readFile(const fs::path& file, Links links)
{
    // Without O_NONBLOCK, opening a pipe would wait for its writer.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const Descriptor source(::open(file.c_str(), flags));
    struct stat status {};
    // The check is made on the open descriptor, so it concerns the very file that is read, even if
    // the name changes meanwhile.
    if (!source || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::string content;
    // The size is only a hint: reading goes on until `read` returns 0.
    content.reserve(status.st_size);
    std::array<char, 1 << 16> buffer;
    while (const ssize_t count = TEMP_FAILURE_RETRY(::read(source.get(), buffer.data(), buffer.size()))) {
        if (count < 0) {
            return std::nullopt;
        }
        content.append(buffer.data(), count);
    }
    return content;
}

std::string whyUnreadable(const fs::path& file)
{
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) {
        return "it does not exist";
    }
    if (!error && status.type() != fs::file_type::regular) {
        return "it is no regular file";
    }
    const Descriptor source(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // If the file opens here, `errno` tells nothing, so a general input/output error stands in.
    return "it cannot be read: " + std::generic_category().message(source ? EIO : errno);
}

bool replaceFile(const fs::path& file, std::string_view content, fs::perms newMode)
{
    std::error_code missing;
    const fs::file_status old = fs::status(file, missing);
    const auto mode = static_cast<mode_t>(missing ? newMode : old.permissions());
    // A bare name such as "a.conf" has an empty parent path.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : ".";

    std::string temporary = folder / ".new-XXXXXX";
    // `mkostemp` writes the chosen name into `temporary`, which lies in the target's folder
    // because a rename cannot cross file systems.
    const Descriptor target(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!target) {
        return false;
    }
    // The order matters: bytes and mode must be complete before the rename makes them visible.
    if (!target.writeAll(content) || ::fchmod(target.get(), mode) != 0 || ::fsync(target.get()) != 0 ||
        ::rename(temporary.c_str(), file.c_str()) != 0) {
        // `unlink` may overwrite the errno that the caller is to see.
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    ::fsync(Descriptor(::open(folder.c_str(), O_RDONLY | O_CLOEXEC)).get());
    return true;
}

} // namespace Nerb
