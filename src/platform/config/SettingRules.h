#pragma once

// What each checked setting may be, in one table, and the one way in which the service applies it.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Nerb {

/// The files that hold checked settings.
enum class SettingsFile { Settings, System, Conf };

/// etc/conf/settings.xml, system.xml or smconf.xml of the installation.
std::filesystem::path fileOf(SettingsFile file);

/// How a setting's value is read, beyond its rule; the flags add up.
enum SettingReading : unsigned {
    /// Only the value as it is written.
    kAsWritten = 0,
    /// A number is read from the digits that the value starts with, 0 when there are none ("12abc" is 12, "abc" 0),
    /// and then kept to the rule; a rule of words takes that number as the word that it spells.
    kLeadingDigits = 1,
    /// An empty value is read as a value that breaks the rule, not as a missing one.
    kEmptyBreaks = 2,
    /// A missing value, or one that breaks the rule, leaves the setting as it was, `usual` at a start; the reader of
    /// the setting names it.
    kKeepsItsValue = 4,
};

/// What one setting may be: one of `words` ("|" between them), or, without words, a whole number from `least` to
/// `most`. A missing or empty value is taken as `usual`, silently; any other value that breaks the rule is taken as
/// `otherwise`, or `usual` without it, or, for a number out of range with `nearest`, as the nearest bound.
struct SettingRule {
    SettingsFile file;
    /// The group's path and the key, as in "/nerb/security/common/ClearLoginAttempt".
    std::string_view path;
    std::string_view usual;
    std::string_view words;
    std::int32_t least = 0;
    std::int32_t most = 0;
    bool nearest = false;
    /// Words are matched ignoring case.
    bool anyCase = false;
    /// What a number counts, as in "seconds".
    std::string_view unit = {};
    /// A word of the rule, for a switch that is on exactly when it reads the other word.
    std::string_view otherwise = {};
    unsigned reading = kAsWritten;

    constexpr std::string_view group() const { return path.substr(0, path.rfind('/')); }
    constexpr std::string_view key() const { return path.substr(path.rfind('/') + 1); }
};

constexpr std::int32_t kNoUpperBound = std::numeric_limits<std::int32_t>::max();

constexpr char kYesOrNo[] = "YES|NO";
constexpr char kZeroOrOne[] = "0|1";

// clang-format off
/// Every setting whose values the service checks. The comments of the files give the same words and ranges.
inline constexpr SettingRule kSettingRules[] = {
    {SettingsFile::Settings, "/nerb/security/common/isUserNameSensitive", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/common/BindUserGroupMode", "Remote", "Remote|Local", 0, 0, false,
     false, {}, "Local"},
    {SettingsFile::Settings, "/nerb/security/common/SupportUserManager", "NO", kYesOrNo, 0, 0, false, false, {}, "YES"},
    {SettingsFile::Settings, "/nerb/security/common/enableCreateLocalUser", "YES", kYesOrNo},
    // A number of 0 to 1, as the service has always read it: "01" is 1.
    {SettingsFile::Settings, "/nerb/security/common/SycnRemoteUserGroup", "0", {}, 0, 1},
    {SettingsFile::Settings, "/nerb/security/common/SupportSSO", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/common/3AUserDefaultValidDay", "30", {}, -32768, 32767, true, false,
     "days", {}, kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/SystemMode", "Multiple", "Single|Multiple"},
    {SettingsFile::Settings, "/nerb/security/common/SessionMode", "Single", "Single|Multiple"},
    {SettingsFile::Settings, "/nerb/security/common/TimeOfSessionCallBack", "12", {}, 1, 32767, false, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/ActiveSessionFlag", "1", kZeroOrOne, 0, 0, false, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/ClearLoginAttempt", "30", {}, 1, 10080, true, false, "minutes", {},
     kLeadingDigits | kEmptyBreaks},
    {SettingsFile::Settings, "/nerb/security/common/RecordDeletedUser", "1", kZeroOrOne, 0, 0, false, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/RecordDeletedUserNum", "10000", {}, 1, 10000, false, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/SMRightRestrict", "0", kZeroOrOne},
    {SettingsFile::Settings, "/nerb/security/common/SupportTovinAgent", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/common/SendAlarmFlag", "1", kZeroOrOne},
    {SettingsFile::Settings, "/nerb/security/common/MaxSysCrlNum", "65536", {}, 0, kNoUpperBound, true, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/FirstQueryNum", "0", {}, 0, 65535, true, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/MinPwdLength", "0", {}, 0, 65535, true, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/MaxPwdLength", "0", {}, 0, 65535, true, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/DB_MaxConnection", "0", {}, 0, 32767, true, false, {}, {},
     kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/common/CreateSnmpUser", "false", "true|false"},
    {SettingsFile::Settings, "/nerb/security/trace/Level", "5", {}, 2, 5, true},
    {SettingsFile::Settings, "/nerb/security/passwordHash/MemoryKiB", "19456", {}, 8, 256 * 1024, true},
    {SettingsFile::Settings, "/nerb/security/passwordHash/Passes", "2", {}, 1, 16, true},
    {SettingsFile::Settings, "/nerb/security/databaseparam/sm_dbase/dbMaxConn", "10", {}, 10, kNoUpperBound, true,
     false, {}, {}, kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/databaseparam/sm_dbase/dbMinConn", "0", {}, 0, kNoUpperBound, true,
     false, {}, {}, kLeadingDigits},
    {SettingsFile::Settings, "/nerb/security/databaseparam/sm_dbase/lockTimeout", "5", {}, 1, 600, false, false,
     "seconds", {}, kEmptyBreaks | kKeepsItsValue},
    {SettingsFile::Settings, "/nerb/security/databaseparam/sm_dbase/statementTimeout", "7", {}, 2, 604, false, false,
     "seconds", {}, kEmptyBreaks | kKeepsItsValue},
    {SettingsFile::Settings, "/nerb/security/RecordAuthDetail/Open", "NO", kYesOrNo, 0, 0, false, true},
    {SettingsFile::Settings, "/nerb/security/RecordAuthDetail/RecordMaxCapacity", "2048", {}, 100, 2048},
    {SettingsFile::Settings, "/nerb/security/RecordAuthDetail/RecordDetailLength", "8", {}, 8, 100},
    {SettingsFile::Settings, "/nerb/security/lawParam/Open", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/neuser/policy/AllowMultiNEUserOnNE", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/neuser/policy/AllowMultiNEUserToUser", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_SUBTREE", "1", {}, 0, 65535, true, false, {}, {},
     kLeadingDigits | kEmptyBreaks},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_MOC_ALL_OP", "2", {}, 0, 65535, true, false, {}, {},
     kLeadingDigits | kEmptyBreaks},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_MOC_OP", "3", {}, 0, 65535, true, false, {}, {},
     kLeadingDigits | kEmptyBreaks},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_OBJ_ALL_OP", "4", {}, 0, 65535, true, false, {}, {},
     kLeadingDigits | kEmptyBreaks},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_OBJ_OP", "5", {}, 0, 65535, true, false, {}, {},
     kLeadingDigits | kEmptyBreaks},
    {SettingsFile::Settings, "/nerb/security/accessprio/ParentHighPrio", "YES", kYesOrNo, 0, 0, false, false, {}, "NO",
     kEmptyBreaks},
    {SettingsFile::System, "/system/server/restricted", "NO", kYesOrNo},
    {SettingsFile::Conf, "/SM/common/PasswordEncrypAlg", "4", {}, 2, 5},
    // A number of 0 to 1, as the service has always read it: "01" is 1.
    {SettingsFile::Conf, "/SM/common/ldapServerSupportSSO", "0", {}, 0, 1},
    {SettingsFile::Conf, "/SM/common/isRecordRemoteUserPwd", "YES", kYesOrNo, 0, 0, false, true},
    {SettingsFile::Conf, "/SM/common/NotShowLastLoginNameFlag", "0", kZeroOrOne},
    {SettingsFile::Conf, "/SM/common/NEUserAlg", "0", kZeroOrOne},
};
// clang-format on

/// The rule of the setting at `path`; a path that the table lacks does not compile where it is constant.
constexpr const SettingRule& settingRule(std::string_view path)
{
    for (const SettingRule& rule : kSettingRules) {
        if (rule.path == path) {
            return rule;
        }
    }
    throw std::logic_error("no rule for the setting " + std::string(path));
}

/// What the rule asks for, as in "a number of 1 to 10080" or "YES or NO".
std::string wantedBy(const SettingRule& rule);

/// What the service uses for `value` of the setting: the value itself when it keeps to the rule (a word as the rule
/// spells it), and otherwise what the rule says. Names the value to the operator when `warn` is set and the value is
/// there, not empty (unless the rule reads an empty one as wrong), and not used as it stands.
std::string usedValue(const SettingRule& rule, const std::optional<std::string>& value, bool warn = false);

/// As `usedValue`, for a setting that keeps its value: `kept` takes the place of the rule's usual value.
std::string keptValue(const SettingRule& rule, const std::optional<std::string>& value, std::string_view kept,
                      bool warn);

/// The number that `text` starts with, after blanks and a "+": 0 when there is none, and the nearest bound of a
/// 32-bit number when it is longer.
std::int32_t leadingNumber(std::string_view text);

/// The setting's value in its file as it is now; nothing when it is missing or the file cannot be read.
std::optional<std::string> readSetting(const SettingRule& rule);

/// What the service uses for the setting as its file holds it now. Quiet: `warnOfWrongSettings` names it.
std::string settingValue(const SettingRule& rule);
std::int32_t settingNumber(const SettingRule& rule);

/// Names to the operator, one sentence each, every setting of the table that the service does not use as it stands,
/// but those that keep their value, which their readers name.
void warnOfWrongSettings();

/// Names a setting that the service cannot use as it stands, what it must be, and what the service uses instead.
void warnSetting(const std::filesystem::path& file, std::string_view key, std::string_view value,
                 std::string_view wanted, std::string_view used);

} // namespace Nerb
