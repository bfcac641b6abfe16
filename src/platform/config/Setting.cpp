#include "platform/config/Setting.h"

#include <charconv>

#include "platform/config/ParsedFiles.h"
#include "platform/os/Root.h"

namespace {

std::pair<std::string_view, std::string> splitPath(std::string_view path)
{
    const std::size_t keyStart = path.rfind('/') + 1;
    return {path.substr(0, keyStart), std::string(path.substr(keyStart))};
}

bool matches(std::string_view pattern, std::string_view text)
{
    const std::size_t wildcard = pattern.find('%');
    if (wildcard == pattern.npos || !text.starts_with(pattern.substr(0, wildcard))) {
        return pattern == text;
    }
    for (std::size_t rest = wildcard; rest <= text.size(); ++rest) {
        if (matches(pattern.substr(wildcard + 1), text.substr(rest))) {
            return true;
        }
    }
    return false;
}

void collect(ConfigAdapter& file, const std::string& parent, std::string_view pattern, std::vector<SimGroup>& groups)
{
    std::vector<ConfigAdapter::Entry> entries;
    file.getSysGroupParamLists(parent, entries);
    for (auto& [name, params] : entries) {
        if (name.empty()) {
            continue;
        }
        const std::string path = parent + '/' + name;
        if (matches(pattern, path)) {
            groups.push_back({path, std::move(params)});
        }
        if (name.find('/') == name.npos) {
            collect(file, path, pattern, groups);
        }
    }
}

} // namespace

Setting* Setting::instance()
{
    static Setting setting;
    return &setting;
}

std::filesystem::path Setting::file()
{
    return Nerb::rootPath() / "etc/conf/settings.xml";
}

int Setting::getParamValue(std::string_view path, std::string& value) const
{
    const auto [group, key] = splitPath(path);
    return Nerb::readParsed(file(), group, key, value);
}

int Setting::getParamValue(std::string_view path, std::int32_t& value) const
{
    std::string text;
    if (const int failure = getParamValue(path, text)) {
        return failure;
    }
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || *end != '\0') {
        return ConfigAdapter::kMalformed;
    }
    value = number;
    return ConfigAdapter::kDone;
}

int Setting::getGroupParams(std::string_view group, std::map<std::string, std::string>& values) const
{
    ConfigAdapter::Params params;
    const int result = Nerb::readParsed(file(), [&](ConfigAdapter& xml) { return xml.getAllSysParam(group, params); });
    if (result == ConfigAdapter::kDone) {
        values = {params.begin(), params.end()};
    }
    return result;
}

int Setting::GetInfoByCritia(std::string_view criterion, std::vector<SimGroup>& groups) const
{
    const std::size_t open = criterion.find('\'');
    const std::size_t close = criterion.rfind('\'');
    if (open == close) {
        return ConfigAdapter::kRefused;
    }
    return Nerb::readParsed(file(), [&](ConfigAdapter& xml) {
        groups.clear();
        collect(xml, "/nerb", criterion.substr(open + 1, close - open - 1), groups);
        return ConfigAdapter::kDone;
    });
}

int Setting::setParam(std::string_view path, const std::string& value)
{
    const auto [group, key] = splitPath(path);
    const std::lock_guard lock(m_writing);
    ConfigAdapter xml;
    if (const int failure = xml.init(file())) {
        return failure;
    }
    if (const int failure = xml.setSysParam(group, key, value)) {
        return failure;
    }
    return xml.flush();
}
