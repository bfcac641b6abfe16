#include "platform/config/NerbMsg.h"

#include "platform/config/ParsedFiles.h"
#include "platform/config/SysConfigure.h"
#include "platform/os/Files.h"
#include "platform/os/Utf8.h"

namespace {

using Strings = std::map<std::string, std::string>;

std::mutex resourceMutex;
std::map<std::string, Strings> resourceFiles;

} // namespace

std::string NerbMsg::getLanguage()
{
    return SysConfigure::serverValue("language", "english");
}

int NerbMsg::init(const std::filesystem::path& file)
{
    m_file = file;
    return Nerb::readParsed(m_file, [](ConfigAdapter&) { return ConfigAdapter::kDone; });
}

int NerbMsg::sgetMsg(std::string_view group, const std::string& key, std::wstring& text) const
{
    std::string value;
    const int result = Nerb::readParsed(m_file, group, key, value);
    if (result == ConfigAdapter::kDone) {
        text = Nerb::widen(value);
    }
    return result;
}

int NerbAddResFileWithAbsolute(const std::filesystem::path& file)
{
    const auto content = Nerb::readFile(file);
    if (!content) {
        return 0;
    }
    Strings strings;
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t split = line.find('='); split != line.npos && !line.starts_with('#')) {
            strings.emplace(line.substr(0, split), line.substr(split + 1));
        }
    }
    const std::lock_guard lock(resourceMutex);
    resourceFiles[file.filename()] = std::move(strings);
    return 1;
}

void NerbRemoveResFile(const std::string& name)
{
    const std::lock_guard lock(resourceMutex);
    resourceFiles.erase(name);
}

std::string NerbGetResString(const std::string& key, const std::string& fallback)
{
    const std::lock_guard lock(resourceMutex);
    for (const auto& [name, strings] : resourceFiles) {
        if (const auto found = strings.find(key); found != strings.end()) {
            return found->second;
        }
    }
    return fallback;
}
