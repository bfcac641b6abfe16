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

/// The number that the rule reads in `text`, if it reads one.
std::optional<std::int32_t> numberRead(const SettingRule& rule, std::string_view text)
{
    return (rule.reading & kLeadingDigits) != 0 ? std::optional(leadingNumber(text)) : numberIn(text);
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

/// What the service uses, and whether that is the value as it stands; `usual` stands for the rule's own.
std::pair<std::string, bool> apply(const SettingRule& rule, const std::string& text, std::string_view usual)
{
    if (!rule.words.empty()) {
        if (const auto word = wordIn(rule, text)) {
            return {std::string(*word), true};
        }
        const auto spelt =
            (rule.reading & kLeadingDigits) != 0 ? wordIn(rule, std::to_string(leadingNumber(text))) : std::nullopt;
        return {std::string(spelt.value_or(rule.otherwise.empty() ? usual : rule.otherwise)), false};
    }
    const auto number = numberRead(rule, text);
    if (!number) {
        return {std::string(usual), false};
    }
    const bool asItStands = numberIn(text) == number;
    if (*number >= rule.least && *number <= rule.most) {
        return {std::to_string(*number), asItStands};
    }
    return {rule.nearest ? std::to_string(std::clamp(*number, rule.least, rule.most)) : std::string(usual), false};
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

/// `usedValue`, with `usual` for the rule's own.
std::string use(const SettingRule& rule, const std::optional<std::string>& value, bool warn, std::string_view usual)
{
    if (!value || (value->empty() && (rule.reading & kEmptyBreaks) == 0)) {
        return std::string(usual);
    }
    const auto [used, asItStands] = apply(rule, *value, usual);
    if (warn && !asItStands) {
        warnSetting(fileOf(rule.file), rule.key(), *value, wantedBy(rule), shown(rule, used));
    }
    return used;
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
    return use(rule, value, warn, rule.usual);
}

std::string keptValue(const SettingRule& rule, const std::optional<std::string>& value, std::string_view kept,
                      bool warn)
{
    return use(rule, value, warn, kept);
}

std::int32_t leadingNumber(std::string_view text)
{
    using Limits = std::numeric_limits<std::int32_t>;
    text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size()));
    if (text.starts_with('+') && !text.starts_with("+-")) {
        text.remove_prefix(1);
    }
    std::int32_t number = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc::result_out_of_range) {
        return text.starts_with('-') ? Limits::min() : Limits::max();
    }
    return number;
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
        if ((rule.reading & kKeepsItsValue) == 0) {
            static_cast<void>(usedValue(rule, readSetting(rule), true));
        }
    }
}

void warnSetting(const std::filesystem::path& file, std::string_view key, std::string_view value,
                 std::string_view wanted, std::string_view used)
{
    warnOperator(fmt::format("the setting {} in {} is \"{}\", and must be {}; the service uses {}", key, file.string(),
                             value, wanted, used));
}

} // namespace Nerb
