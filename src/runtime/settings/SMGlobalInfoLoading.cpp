// Where each setting comes from, and the rule applied to what is read.

#include <string.h>

#include <algorithm>
#include <iostream>
#include <iterator>

#include "platform/config/Setting.h"
#include "platform/config/SettingRules.h"
#include "platform/config/SysConfigure.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/Root.h"
#include "runtime/Text.h"
#include "runtime/settings/ConfFile.h"
#include "runtime/settings/LogResult.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "runtime/settings/SMXMLParser.h"

namespace Nerbsm {
namespace {

// Both prefixes end with a slash because callers append the bare key: kCommon + "MinPwdLength"
// gives "/nerb/security/common/MinPwdLength". The same full path is what the table of rules is
// asked for, so a prefix changed here must still match the paths of the rules.
const std::string kCommon = "/nerb/security/common/";
const std::string kDatabase = "/nerb/security/databaseparam/sm_dbase/";

// Reads the raw text without applying a rule. A missing setting and an empty one both come back
// from GetCommonPara as an empty string, so whenEmpty stands in for either.
std::string common(const std::string& key, const char* whenEmpty = "")
{
    const std::string value = SMXMLParser::GetCommonPara(key);
    return value.empty() ? whenEmpty : value;
}

/// What the service uses for a checked setting of settings.xml, as the table of rules takes it.
std::string checked(const std::string& path)
{
    return Nerb::settingValue(Nerb::settingRule(path));
}

// The result is 32 bits wide, and many callers cast it to a 16-bit field. The range in the
// setting's rule therefore has to fit the field it ends in: before widening a rule, check the type
// of the field, since the cast reports nothing.
std::int32_t checkedNumber(const std::string& path)
{
    return Nerb::settingNumber(Nerb::settingRule(path));
}

/// What the service uses for a switch of smconf.xml. The file is read as `getConfValue` reads it, which names a file
/// that cannot be read.
std::string confValue(const std::string& key)
{
    std::string value = SMGlobalInfo::getConfValue(key);
    // An empty text is handed on as nullopt, so a switch that is present but empty is treated
    // exactly like one that is missing.
    return Nerb::usedValue(Nerb::settingRule("/SM/common/" + key),
                           value.empty() ? std::nullopt : std::optional(std::move(value)));
}

// Returns nullopt only when the read fails, so a setting that is present but empty still counts as
// read. readDBParams gives up on the first case and goes on in the second.
std::optional<std::string> databaseSetting(const std::string& key)
{
    std::string value;
    if (const int code = Setting::instance()->getParamValue(kDatabase + key, value)) {
        SM_TRACE(Failure, "SMGlobalInfo::readDBParams>>err,path:%s, ret:%d!", kDatabase + key, code);
        return std::nullopt;
    }
    return value;
}

/// A database parameter in seconds, named when it is wrong; `kept` when it is missing or wrong.
std::chrono::seconds databaseSeconds(const std::string& key, std::chrono::seconds kept)
{
    const Nerb::SettingRule& rule = Nerb::settingRule(kDatabase + key);
    // The kept value is turned into text first, because keptValue chooses between two texts: a
    // kept value of 30 seconds goes in as "30" and comes back through leadingNumber as 30.
    return std::chrono::seconds(
        Nerb::leadingNumber(Nerb::keptValue(rule, Nerb::readSetting(rule), std::to_string(kept.count()), true)));
}

/// Names a login notice that is switched on and cannot be read. Without the language's folder no text can be read,
/// which the texts' own warning names.
void checkLawText()
{
    std::map<std::string, std::string> law;
    // The group is read before the switch is checked because the file name is needed from it
    // below. If the group cannot be read, or Open is anything but "YES", there is no notice to
    // check.
    if (Setting::instance()->getGroupParams("/nerb/security/lawParam", law) != 0 ||
        checked("/nerb/security/lawParam/Open") != "YES") {
        return;
    }
    const std::filesystem::path file = SMXMLParser::localeFile(law["lawContent"]);
    if (std::filesystem::is_directory(file.parent_path()) && !Nerb::readFile(file)) {
        Nerb::warnOperator(
            fmt::format("cannot read {} (the notice shown before a login): {}; getLaw gives no "
                        "notice, and answers 1, until it can be read",
                        file.string(), Nerb::whyUnreadable(file)));
    }
}

/// Stores a name unless it is empty.
bool takeName(const std::string& name, const char* what, std::wstring& target)
{
    // On an empty name the target is left alone, so it keeps its default or the name from an
    // earlier load. The caller decides what that means: loadNames only traces it, while
    // loadForUpgrade fails.
    if (name.empty()) {
        SM_TRACE(Failure, "(UUIL)get default %s  error,use default", what);
        return false;
    }
    target = widen(name);
    return true;
}

} // namespace

// The order matters in one place above all: loadLoginSwitches has to run before loadUserRules,
// which decides from the login mode whether local users may be created. Fields that a step cannot
// fill keep what they held, so a second load starts from the values of the first.
void SMGlobalInfo::Values::load()
{
    Nerb::warnOfWrongSettings();
    loadNames();
    // The result is ignored on purpose of continuing: without a database name the database fields
    // stay as they were, and the remaining settings are still loaded.
    readDBParams();
    _firstQueryNum = static_cast<std::uint16_t>(checkedNumber(kCommon + "FirstQueryNum"));
    _maxDBconn = static_cast<std::int16_t>(checkedNumber(kCommon + "DB_MaxConnection"));
    loadPriorities();

    _libFlag = true;
    _libName = SMXMLParser::getXMLParam("/nerb/security/productparam/productlib/ProductLibName").value_or(_libName);
    _exLibName =
        SMXMLParser::getXMLParam("/nerb/security/productparam/productlib/ProductExLibName").value_or(_exLibName);

    loadLoginSwitches();
    loadUserRules();
    loadPasswordRules();
    loadDetailedAudit();
    checkLawText();

    // The window in which stored sessions are rebuilt counts from here, and a reload must not reopen it.
    if (m_SecurityServiceStartTime == 0) {
        m_SecurityServiceStartTime = Clock::now();
    }
    PostInit();
}

// The super user's name comes from settings.xml, but the name of the group comes from the
// localised sm.xml, with "Administrators" as its fallback. loadForUpgrade differs here, taking the
// group from the common setting "usergroup".
void SMGlobalInfo::Values::loadNames()
{
    SMXMLParser::getSecurityLogLevel(_auditCategory);
    SMXMLParser::getLogTargetObj(_targetObject);
    if (!takeName(common("user"), "user", _superUser)) {
        SM_TRACE(Failure, "get user Configure item  return error code is: %d", ConfigAdapter::kNoKey);
    }
    if (!takeName(SMXMLParser::getSuperUserGroupName(), "usergroup", _superGroup)) {
        SM_TRACE(Failure, "get usergroup Configure item return error code is: %d", ConfigAdapter::kNoKey);
    }
}

// The argument serves as both fallback and result: each field is replaced only by a usable
// setting. The lock time-out is settled first because the statement time-out is then measured
// against the new one, not the old.
DatabaseTimeouts SMGlobalInfo::readDatabaseTimeouts(DatabaseTimeouts kept)
{
    kept.lock = databaseSeconds("lockTimeout", kept.lock);
    // A wait for a lock must end as a lock time-out, before the deadline of the statement that waits.
    constexpr std::chrono::seconds kLeastStatementMargin{2};
    kept.statement = databaseSeconds("statementTimeout", kept.statement);
    // The statement time-out is raised, and the lock time-out never lowered. With a lock time-out
    // of 10 seconds, a statement time-out of 11 is below 10 + 2 and becomes 12, while 12 or more
    // stays as it is.
    if (kept.statement < kept.lock + kLeastStatementMargin) {
        kept.statement = kept.lock + kLeastStatementMargin;
        SM_TRACE(Failure, "SMGlobalInfo::readDBParams>> statementTimeout raised to %ld, beyond lockTimeout.",
                 kept.statement.count());
        // The operator is warned only when the setting states a value. If the raised value was
        // merely the kept one, there is no text in the file to point at, and the trace above is
        // the only sign.
        if (const auto stated = databaseSetting("statementTimeout")) {
            Nerb::warnSetting(Setting::file(), "statementTimeout", *stated,
                              fmt::format("at least {} seconds longer than lockTimeout", kLeastStatementMargin.count()),
                              fmt::format("{} seconds", kept.statement.count()));
        }
    }
    return kept;
}

// Returns -1 before touching any field when the database name cannot be read, and 0 otherwise. The
// values after the name cannot make it fail, since they fall back to their rules or to what was
// held before.
int SMGlobalInfo::Values::readDBParams()
{
    const auto name = databaseSetting("dbname");
    if (!name) {
        return -1;
    }
    m_SMdbDatabaseName = *name;
    m_SMdbMaxConn = static_cast<std::uint32_t>(checkedNumber(kDatabase + "dbMaxConn"));
    m_SMdbMinConn = static_cast<std::uint32_t>(checkedNumber(kDatabase + "dbMinConn"));
    // The pool opens the connections at the start, at most all that it may hold.
    if (m_SMdbMinConn > m_SMdbMaxConn) {
        Nerb::warnSetting(Setting::file(), "dbMinConn", std::to_string(m_SMdbMinConn),
                          fmt::format("a number of 0 to dbMaxConn ({})", m_SMdbMaxConn), std::to_string(m_SMdbMaxConn));
        // The maximum wins: with dbMaxConn 20 and dbMinConn 50, both end up as 20. Both numbers
        // must be read before this comparison.
        m_SMdbMinConn = m_SMdbMaxConn;
    }
    // The current fields go in as the fallbacks, so a reload with a missing or wrong time-out
    // keeps the one in use.
    const DatabaseTimeouts timeouts = readDatabaseTimeouts({m_SMdbLockTimeout, m_SMdbStatementTimeout});
    m_SMdbLockTimeout = timeouts.lock;
    m_SMdbStatementTimeout = timeouts.statement;

    std::map<std::string, std::string> entry;
    SysConfigure::getDBServerInfoByDBName(m_SMdbDatabaseName, entry);
    // The loop takes references so that explicit_bzero overwrites the passwords in the map's own
    // strings, not in a copy. An ordinary memset could be dropped by the compiler, since the map
    // is destroyed soon after. Names that are absent from the entry leave their fields unchanged.
    for (auto& [key, value] : entry) {
        if (key == "serviceName") {
            m_SMdbServerName = value;
        } else if (key == "user") {
            m_SMdbUserName = value;
        } else if (key == "type") {
            m_SMdbType = value;
        } else if (key == "password" || key == "superPassword") {
            ::explicit_bzero(value.data(), value.size());
        }
    }
    return 0;
}

// Walks the settings that are present, not the table of known names. A priority that is missing
// from the group therefore keeps its current value, and no rule is consulted for it.
void SMGlobalInfo::Values::loadPriorities()
{
    struct Priority {
        std::string_view name;
        std::uint16_t* value;
    };
    // Pairs each numeric setting with the field it fills. A new priority needs a line here as well
    // as a rule under its path; ParentHighPrio is handled apart because it is a YES switch, not a
    // number.
    const Priority priorities[] = {{"Prio_SUBTREE", &_prio_Subtree},
                                   {"Prio_MOC_ALL_OP", &_prio_MOC_ALL_OP},
                                   {"Prio_MOC_OP", &_prio_MOC_OP},
                                   {"Prio_OBJ_ALL_OP", &_prio_OBJ_ALL_OP},
                                   {"Prio_OBJ_OP", &_prio_OBJ_OP}};
    for (const auto& [name, value] : SMXMLParser::getXMLParams("/nerb/security/accessprio")) {
        if (const Priority* priority = std::ranges::find(priorities, name, &Priority::name);
            priority != std::end(priorities)) {
            *priority->value = static_cast<std::uint16_t>(
                toInt(Nerb::usedValue(Nerb::settingRule("/nerb/security/accessprio/" + name), value)));
        } else if (name == "ParentHighPrio") {
            _parentHighPrio = Nerb::usedValue(Nerb::settingRule("/nerb/security/accessprio/" + name), value) == "YES";
        } else {
            SM_TRACE(Progress, "setup unkown prio parameter");
        }
    }
}

void SMGlobalInfo::Values::loadLoginSwitches()
{
    const std::map<std::string, LoginMode> modes{{"Local", LoginMode::Local},
                                                 {"Remote", LoginMode::Remote},
                                                 {"LocalRemote", LoginMode::LocalRemote},
                                                 {"RemoteLocal", LoginMode::RemoteLocal}};
    const std::string named = common("LoginMode");
    // An unknown or missing mode keeps the one in force, and the comparison is exact, so "local"
    // does not match "Local".
    if (const auto mode = modes.find(named); mode != modes.end()) {
        _isRemoteLoginMode = mode->second;
    } else {
        // Looks the map up backwards, from the mode in force to its name, for the warning. Each
        // mode that the field can hold needs an entry in the map, because the result is used
        // without a test for the end.
        const auto kept = std::ranges::find(modes, _isRemoteLoginMode, &decltype(modes)::value_type::second);
        Nerb::warnSetting(Setting::file(), "LoginMode", named, "Local, Remote, LocalRemote or RemoteLocal",
                          kept->first);
    }
    // The switches below depend on this, so the mode has to be settled first. In Local mode,
    // binding of remote groups is off and user management is on, and the settings for both are not
    // even consulted.
    const bool remote = _isRemoteLoginMode != LoginMode::Local;
    _isSupportSSO = checked(kCommon + "SupportSSO") == "YES";
    _isBindRemoteUserGroups = remote && checked(kCommon + "BindUserGroupMode") == "Remote";
    _isSupportUserManager = !remote || checked(kCommon + "SupportUserManager") == "YES";
    _isSycnRemoteUserGroup = getSycnRemoteGroup();
}

// True only if the setting is "1", auth.cfg can be read, the login mode is not Local and AuthType
// is "0". It uses the mode already stored in the object, so loadLoginSwitches calls it last.
bool SMGlobalInfo::Values::getSycnRemoteGroup() const
{
    constexpr std::string_view kLdapAuthType = "0";
    if (checked(kCommon + "SycnRemoteUserGroup") != "1") {
        return false;
    }
    const std::filesystem::path file = Nerb::rootPath() / "etc/security/auth.cfg";
    ConfFile::Entries entries;
    if (!ConfFile::loadFile(file, '=', entries)) {
        SM_TRACE(Failure, "SMGlobalInfo::getSycnRemoteGroup>>loadFile error %s\n", file);
        return false;
    }
    // A missing AuthType is added to the local entries as an empty string, which does not equal
    // "0", so the answer is then false.
    return _isRemoteLoginMode != LoginMode::Local && entries["AuthType"] == kLdapAuthType;
}

// Each switch has its own word for on: "true", "1" or "YES". The comparisons are exact, so the
// word here and the one its rule yields must be changed together.
void SMGlobalInfo::Values::loadUserRules()
{
    m_recordDeletedUser = static_cast<std::int16_t>(checkedNumber(kCommon + "RecordDeletedUser"));
    m_recordDeletedUserNum = checkedNumber(kCommon + "RecordDeletedUserNum");
    _timeOfSessionCallBack = static_cast<std::int16_t>(checkedNumber(kCommon + "TimeOfSessionCallBack"));
    _snmpflag = checked(kCommon + "CreateSnmpUser") == "true";
    m_SMRightRestrict = checked(kCommon + "SMRightRestrict") == "1";
    _isUserNameSensitive = checked(kCommon + "isUserNameSensitive") == "YES";
    _SendAlarmFlag = checked(kCommon + "SendAlarmFlag") == "1";
    m_activeSessionFlag = static_cast<std::int16_t>(checkedNumber(kCommon + "ActiveSessionFlag"));
    _3AUserDefaultValidDay = static_cast<std::int16_t>(checkedNumber(kCommon + "3AUserDefaultValidDay"));
    // In Local mode local users can be created whatever the setting says; the setting counts only
    // when a remote login is involved.
    _isEnableCreateLocalUser =
        _isRemoteLoginMode == LoginMode::Local || checked(kCommon + "enableCreateLocalUser") == "YES";
    m_maxSysCrlNum = checkedNumber(kCommon + "MaxSysCrlNum");
}

void SMGlobalInfo::Values::loadPasswordRules()
{
    _minPwdLen = static_cast<std::uint16_t>(checkedNumber(kCommon + "MinPwdLength"));
    _maxPwdLen = static_cast<std::uint16_t>(checkedNumber(kCommon + "MaxPwdLength"));
    m_isSupportTovinAgent = checked(kCommon + "SupportTovinAgent") == "YES";
    if (!m_isSupportTovinAgent) {
        SM_TRACE(Failure, "(UUIL)Set param: SupportTovinAgent to default value NO");
    }
    // From here on the values come from smconf.xml through confValue, not from settings.xml, so
    // each of these keys needs a rule under "/SM/common/".
    m_nPasswordEncrypAlgFlag = static_cast<std::int16_t>(toInt(confValue("PasswordEncrypAlg")));
    m_nLDAPServerSupportSSOFlag = confValue("ldapServerSupportSSO") == "1";
    m_isRecordRemoteUserPwdFlag = confValue("isRecordRemoteUserPwd") == "YES";
}

void SMGlobalInfo::Values::loadDetailedAudit()
{
    const std::string group = "/nerb/security/RecordAuthDetail/";
    m_brecordAuthDetail = checked(group + "Open") == "YES";
    if (!m_brecordAuthDetail) {
        SM_TRACE(Failure, "(UUIL)Set RecordAuthDetail param: Open to default value NO");
    }
    // The limits are loaded even when the detailed audit is off, so these fields do not depend on
    // the switch.
    m_lRecordMaxCapacity = checkedNumber(group + "RecordMaxCapacity");
    m_iRecordDetailLength = checkedNumber(group + "RecordDetailLength");
    m_seclogDetailFolder = Nerb::rootPath() / "var/seclogDetailFolder/";
}

void SMGlobalInfo::Values::PostInit()
{
    SMXMLParser::getManageRightView(_manageRightView);
    SMXMLParser::getSecurityAdminGroupName(_smAdminiGroup);

    const auto localised = SMXMLParser::getLogResultDetails();
    // The vector is indexed by the code itself, so it needs one slot for each code. Resizing keeps
    // texts from an earlier load, which is why a code without a localised text does not lose the
    // one it has.
    _LogResultDes.resize(kLogResultCount);
    for (std::int32_t code = 0; code < kLogResultCount; ++code) {
        std::wstring& text = _LogResultDes[code];
        if (const auto found = localised.find(std::to_string(code)); found != localised.end()) {
            text = widen(found->second);
        }
        // Covers a code that has no entry on the first load as well as one whose localised entry
        // is empty: either gets the built-in wording. For code 7 the search is for the key "7",
        // then the slot's earlier text counts, then the built-in one.
        if (text.empty()) {
            text = widen(builtInTextOf(static_cast<LogResult>(code)));
        }
    }
}

// Loads only the part an upgrade needs and, unlike load, treats a missing essential as failure. It
// stops at the first one, and fields stored before that point keep their new values although -1 is
// returned.
int SMGlobalInfo::Values::loadForUpgrade()
{
    SM_TRACE(Progress, "Get SM Database parameters");
    if (readDBParams() != 0 || !takeName(common("user"), "user", _superUser) ||
        !takeName(common("usergroup"), "usergroup", _superGroup)) {
        return -1;
    }
    // Read directly, not through checkedNumber, because a missing setting must end in -1 here
    // instead of being replaced by the value of its rule. A value that is present still passes
    // through that rule.
    const auto connections = SMXMLParser::getXMLParam(kCommon + "DB_MaxConnection");
    if (!connections) {
        return -1;
    }
    _maxDBconn =
        static_cast<std::int16_t>(toInt(Nerb::usedValue(Nerb::settingRule(kCommon + "DB_MaxConnection"), connections)));

    ConfigAdapter texts;
    if (texts.init(SMXMLParser::localeFile("sm.xml")) != 0) {
        SM_TRACE(Failure, "SMGlobalInfo::upgradeinit>>init API  sm.xml failure");
        std::cerr << "SMGlobalInfo::upgradeinit>>system configurator can't start!\n";
        return -1;
    }
    // A text that cannot be found is traced and does not stop the load. What the lambda returns
    // replaces the field in each case, whereas getManageRightView and its like leave the old text
    // in place.
    const auto read = [&](const char* group, const char* key, const char* failure) {
        std::string text;
        if (texts.getSysParam(group, key, text) != 0) {
            SM_TRACE(Failure, failure);
        }
        return widen(text);
    };
    _manageRightView = read("/SM/viewinfo", "MANAGED_RIGHT", "SMGlobalInfo::init>>get viewinfo of MANAGED_RIGHT fail!");
    _auditCategory = read("/SM/category", "SecurityApplication", "SMGlobalInfo::init>>get audit category fail!");
    _smAdminiGroup = read("/SM/smAdminGroup", "name", "SMGlobalInfo::init>>smAdminiGroup name fail!");
    return 0;
}

} // namespace Nerbsm
