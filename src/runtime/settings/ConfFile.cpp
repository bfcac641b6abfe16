#include "runtime/settings/ConfFile.h"

#include <cerrno>
#include <fstream>

#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Text.h"

namespace Nerbsm {
namespace {

/// The rest of a longer line counts as a further line.
constexpr std::size_t kLineBytes = 382;

/// The trace writer of the authentication files.
struct CLogger {
    static void trace(std::string_view format, std::initializer_list<Nerb::TraceArgument> arguments)
    {
        constexpr std::size_t kLongestText = 1535;
        SM_TRACE(Failure, "%s>>>%s", "3A", Nerb::cutUtf8(Nerb::formatTrace(format, arguments), kLongestText));
    }
};

std::string_view withoutControls(std::string_view text)
{
    const auto isControl = [](unsigned char byte) { return byte <= ' '; };
    while (!text.empty() && isControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isControl(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void readEntry(std::string_view line, char separator, ConfFile::Entries& entries)
{
    const std::size_t split = line.find(separator);
    if (line.starts_with('#') || split == std::string_view::npos) {
        return;
    }
    const std::string_view key = trimmed(line.substr(0, split), " \t");
    if (!entries.emplace(key, withoutControls(line.substr(split + 1))).second) {
        CLogger::trace("ConfFile::loadFile: repeat define attr:%s\n", {key});
    }
}

} // namespace

bool ConfFile::loadFile(const std::filesystem::path& path, char separator, Entries& entries)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        CLogger::trace("ConfFile::loadFile: open file=%s error errno=%d\n", {path, errno});
        return false;
    }
    entries.clear();
    for (std::string line; std::getline(file, line);) {
        for (std::size_t start = 0; start < line.size(); start += kLineBytes) {
            readEntry(std::string_view(line).substr(start, kLineBytes), separator, entries);
        }
    }
    return !entries.empty();
}

} // namespace Nerbsm
