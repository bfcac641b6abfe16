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

/// What one setting may be: one of `words` ("|" between them), or, without words, a whole number from `least` to
/// `most`. A missing or empty value is taken as `usual`, silently; any other value that breaks the rule is taken as
/// `usual` too, or, for a number out of range with `nearest`, as the nearest bound.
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
    {SettingsFile::Settings, "/nerb/security/common/BindUserGroupMode", "Remote", "Remote|Local"},
    {SettingsFile::Settings, "/nerb/security/common/SupportUserManager", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/common/enableCreateLocalUser", "YES", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/common/SycnRemoteUserGroup", "0", kZeroOrOne},
    {SettingsFile::Settings, "/nerb/security/common/SupportSSO", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/common/3AUserDefaultValidDay", "30", {}, 0, 32767, true, false, "days"},
    {SettingsFile::Settings, "/nerb/security/common/SystemMode", "Multiple", "Single|Multiple"},
    {SettingsFile::Settings, "/nerb/security/common/SessionMode", "Single", "Single|Multiple"},
    {SettingsFile::Settings, "/nerb/security/common/TimeOfSessionCallBack", "12", {}, 1, 32767},
    {SettingsFile::Settings, "/nerb/security/common/ActiveSessionFlag", "1", kZeroOrOne},
    {SettingsFile::Settings, "/nerb/security/common/ClearLoginAttempt", "30", {}, 1, 10080, true, false, "minutes"},
    {SettingsFile::Settings, "/nerb/security/common/RecordDeletedUser", "1", kZeroOrOne},
    {SettingsFile::Settings, "/nerb/security/common/RecordDeletedUserNum", "10000", {}, 1, 10000},
    {SettingsFile::Settings, "/nerb/security/common/SMRightRestrict", "0", kZeroOrOne},
    {SettingsFile::Settings, "/nerb/security/common/SupportTovinAgent", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/common/SendAlarmFlag", "1", kZeroOrOne},
    {SettingsFile::Settings, "/nerb/security/common/MaxSysCrlNum", "65536", {}, 1, 65536, true},
    {SettingsFile::Settings, "/nerb/security/common/FirstQueryNum", "0", {}, 0, 65535, true},
    {SettingsFile::Settings, "/nerb/security/common/MinPwdLength", "0", {}, 0, 65535, true},
    {SettingsFile::Settings, "/nerb/security/common/MaxPwdLength", "0", {}, 0, 65535, true},
    {SettingsFile::Settings, "/nerb/security/common/DB_MaxConnection", "0", {}, 0, 32767, true},
    {SettingsFile::Settings, "/nerb/security/common/CreateSnmpUser", "false", "true|false"},
    {SettingsFile::Settings, "/nerb/security/trace/Level", "5", {}, 2, 5, true},
    {SettingsFile::Settings, "/nerb/security/passwordHash/MemoryKiB", "19456", {}, 8, 256 * 1024, true},
    {SettingsFile::Settings, "/nerb/security/passwordHash/Passes", "2", {}, 1, 16, true},
    {SettingsFile::Settings, "/nerb/security/databaseparam/sm_dbase/dbMaxConn", "10", {}, 10, kNoUpperBound, true},
    {SettingsFile::Settings, "/nerb/security/databaseparam/sm_dbase/dbMinConn", "0", {}, 0, kNoUpperBound, true},
    {SettingsFile::Settings, "/nerb/security/databaseparam/sm_dbase/lockTimeout", "5", {}, 1, 600, false, false,
     "seconds"},
    {SettingsFile::Settings, "/nerb/security/databaseparam/sm_dbase/statementTimeout", "7", {}, 2, 604, false, false,
     "seconds"},
    {SettingsFile::Settings, "/nerb/security/RecordAuthDetail/Open", "NO", kYesOrNo, 0, 0, false, true},
    {SettingsFile::Settings, "/nerb/security/RecordAuthDetail/RecordMaxCapacity", "2048", {}, 100, 2048},
    {SettingsFile::Settings, "/nerb/security/RecordAuthDetail/RecordDetailLength", "8", {}, 8, 100},
    {SettingsFile::Settings, "/nerb/security/lawParam/Open", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/neuser/policy/AllowMultiNEUserOnNE", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/neuser/policy/AllowMultiNEUserToUser", "NO", kYesOrNo},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_SUBTREE", "1", {}, 0, 65535, true},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_MOC_ALL_OP", "2", {}, 0, 65535, true},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_MOC_OP", "3", {}, 0, 65535, true},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_OBJ_ALL_OP", "4", {}, 0, 65535, true},
    {SettingsFile::Settings, "/nerb/security/accessprio/Prio_OBJ_OP", "5", {}, 0, 65535, true},
    {SettingsFile::Settings, "/nerb/security/accessprio/ParentHighPrio", "YES", kYesOrNo},
    {SettingsFile::System, "/system/server/restricted", "NO", kYesOrNo},
    {SettingsFile::Conf, "/SM/common/PasswordEncrypAlg", "4", {}, 2, 5},
    {SettingsFile::Conf, "/SM/common/ldapServerSupportSSO", "0", kZeroOrOne},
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
/// there, not empty, and not used as it stands.
std::string usedValue(const SettingRule& rule, const std::optional<std::string>& value, bool warn = false);

/// The setting's value in its file as it is now; nothing when it is missing or the file cannot be read.
std::optional<std::string> readSetting(const SettingRule& rule);

/// What the service uses for the setting as its file holds it now. Quiet: `warnOfWrongSettings` names it.
std::string settingValue(const SettingRule& rule);
std::int32_t settingNumber(const SettingRule& rule);

/// Names to the operator, one sentence each, every setting of the table that the service does not use as it stands.
void warnOfWrongSettings();

/// Names a setting that the service cannot use as it stands, what it must be, and what the service uses instead.
void warnSetting(const std::filesystem::path& file, std::string_view key, std::string_view value,
                 std::string_view wanted, std::string_view used);

} // namespace Nerb
