#include "platform/config/ParsedFiles.h"

#include <map>

#include "platform/os/Files.h"

namespace Nerb {
namespace {

struct Parsed {
    std::optional<std::string> bytes;
    int result = ConfigAdapter::kNoFile;
    ConfigAdapter file;
};

std::mutex mutex;
std::map<std::filesystem::path, Parsed> parsedByName;

} // namespace

int readParsed(const std::filesystem::path& file, const std::function<int(ConfigAdapter&)>& read)
{
    auto bytes = readFile(file);
    if (!bytes) {
        return ConfigAdapter::kNoFile;
    }
    const std::lock_guard lock(mutex);
    Parsed& parsed = parsedByName[file.filename()];
    if (parsed.bytes != bytes) {
        parsed.result = parsed.file.parse(file, *bytes);
        parsed.bytes = std::move(bytes);
    }
    return parsed.result == ConfigAdapter::kDone ? read(parsed.file) : parsed.result;
}

int readParsed(const std::filesystem::path& file, std::string_view group, const std::string& key, std::string& value)
{
    return readParsed(file, [&](ConfigAdapter& parsed) { return parsed.getSysParam(group, key, value); });
}

} // namespace Nerb
