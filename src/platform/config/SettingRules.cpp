#include "platform/config/SettingRules.h"

#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/config/ParsedFiles.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/os/Root.h"

namespace Nerb {
namespace {

std::vector<std::string_view> wordsOf(const SettingRule& rule)
{
    std::vector<std::string_view> words;
    for (std::string_view rest = rule.words; !rest.empty();) {
        const std::size_t bar = std::min(rest.find('|'), rest.size());
        words.push_back(rest.substr(0, bar));
        rest.remove_prefix(std::min(bar + 1, rest.size()));
    }
    return words;
}

std::optional<std::int32_t> numberIn(std::string_view text)
{
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(number) : std::nullopt;
}

/// The word of the rule that `text` is, as the rule spells it.
std::optional<std::string_view> wordIn(const SettingRule& rule, std::string_view text)
{
    for (const std::string_view word : wordsOf(rule)) {
        const bool same = rule.anyCase
                              ? word.size() == text.size() && ::strncasecmp(word.data(), text.data(), word.size()) == 0
                              : word == text;
        if (same) {
            return word;
        }
    }
    return std::nullopt;
}

/// What the service uses, and whether that is the value as it stands.
std::pair<std::string, bool> apply(const SettingRule& rule, const std::string& text)
{
    if (!rule.words.empty()) {
        const auto word = wordIn(rule, text);
        return {std::string(word.value_or(rule.usual)), word.has_value()};
    }
    const auto number = numberIn(text);
    if (!number) {
        return {std::string(rule.usual), false};
    }
    if (*number >= rule.least && *number <= rule.most) {
        return {text, true};
    }
    return {rule.nearest ? std::to_string(std::clamp(*number, rule.least, rule.most)) : std::string(rule.usual), false};
}

/// A number with its unit, as in "5 seconds".
std::string shown(const SettingRule& rule, const std::string& used)
{
    if (rule.unit.empty()) {
        return used;
    }
    const bool isOne = used == "1" && rule.unit.ends_with('s');
    return fmt::format("{} {}", used, isOne ? rule.unit.substr(0, rule.unit.size() - 1) : rule.unit);
}

} // namespace

std::filesystem::path fileOf(SettingsFile file)
{
    constexpr const char* kNames[] = {"settings.xml", "system.xml", "smconf.xml"};
    return rootPath() / "etc/conf" / kNames[static_cast<int>(file)];
}

std::string wantedBy(const SettingRule& rule)
{
    if (!rule.words.empty()) {
        const std::vector<std::string_view> words = wordsOf(rule);
        const std::string_view last = words.back();
        return fmt::format("{} or {}", fmt::join(words.begin(), words.end() - 1, ", "), last);
    }
    const std::string what = rule.unit.empty() ? "a number" : fmt::format("a number of {}", rule.unit);
    if (rule.most == kNoUpperBound) {
        return fmt::format("{} of at least {}", what, rule.least);
    }
    return rule.unit.empty() ? fmt::format("{} of {} to {}", what, rule.least, rule.most)
                             : fmt::format("{} from {} to {}", what, rule.least, rule.most);
}

std::string usedValue(const SettingRule& rule, const std::optional<std::string>& value, bool warn)
{
    if (!value || value->empty()) {
        return std::string(rule.usual);
    }
    const auto [used, asItStands] = apply(rule, *value);
    if (warn && !asItStands) {
        warnSetting(fileOf(rule.file), rule.key(), *value, wantedBy(rule), shown(rule, used));
    }
    return used;
}

std::optional<std::string> readSetting(const SettingRule& rule)
{
    std::string value;
    if (readParsed(fileOf(rule.file), rule.group(), std::string(rule.key()), value) != ConfigAdapter::kDone) {
        return std::nullopt;
    }
    return value;
}

std::string settingValue(const SettingRule& rule)
{
    return usedValue(rule, readSetting(rule));
}

std::int32_t settingNumber(const SettingRule& rule)
{
    return numberIn(settingValue(rule)).value_or(0);
}

void warnOfWrongSettings()
{
    for (const SettingRule& rule : kSettingRules) {
        static_cast<void>(usedValue(rule, readSetting(rule), true));
    }
}

void warnSetting(const std::filesystem::path& file, std::string_view key, std::string_view value,
                 std::string_view wanted, std::string_view used)
{
    warnOperator(fmt::format("the setting {} in {} is \"{}\", and must be {}; the service uses {}", key, file.string(),
                             value, wanted, used));
}

} // namespace Nerb
