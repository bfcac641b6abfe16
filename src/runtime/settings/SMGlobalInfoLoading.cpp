// Where each setting comes from, and the rule applied to what is read.

#include <string.h>

#include <algorithm>
#include <iostream>
#include <iterator>

#include "platform/config/Setting.h"
#include "platform/config/SysConfigure.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Root.h"
#include "platform/password/PasswordHandle.h"
#include "runtime/Text.h"
#include "runtime/settings/ConfFile.h"
#include "runtime/settings/LogResult.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "runtime/settings/SMXMLParser.h"

namespace Nerbsm {
namespace {

const std::string kCommon = "/nerb/security/common/";
const std::string kDatabase = "/nerb/security/databaseparam/sm_dbase/";

/// Names a setting that the service cannot use as it stands, and what it uses instead.
template <class Used>
void warnSetting(const std::filesystem::path& file, std::string_view key, std::string_view value,
                 std::string_view wanted, const Used& used)
{
    Nerb::warnOperator(fmt::format("the setting {} in {} is \"{}\", and must be {}; the service uses {}", key,
                                   file.string(), value, wanted, used));
}

std::filesystem::path confFile()
{
    return Nerb::rootPath() / "etc/conf/smconf.xml";
}

std::string common(const std::string& key, const char* whenEmpty = "")
{
    const std::string value = SMXMLParser::GetCommonPara(key);
    return value.empty() ? whenEmpty : value;
}

/// A number cut to the width of `Number`; `fallback` when the setting is absent or empty.
template <class Number>
Number commonNumber(const std::string& key, const char* reader, Number fallback)
{
    const std::string value = common(key);
    if (value.empty()) {
        SM_TRACE(Failure, "SMGlobalInfo::%s>>Read error", reader);
        return fallback;
    }
    return static_cast<Number>(toInt(value));
}

std::optional<std::int32_t> numberWithin(const std::string& text, std::int32_t least, std::int32_t most)
{
    const std::int32_t number = toInt(text);
    return SMGlobalInfo::isDigit(text) && number >= least && number <= most ? std::optional(number) : std::nullopt;
}

std::int32_t detailLimit(const std::string& key, std::int32_t least, std::int32_t most, std::int32_t fallback)
{
    const std::string text = SMXMLParser::getRecordAuthDetail(key);
    const auto limit = numberWithin(text, least, most);
    if (!limit) {
        SM_TRACE(Failure, "(UUIL)Set RecordAuthDetail param: %s to default value %d", key, fallback);
    }
    if (!limit && !text.empty()) {
        warnSetting(Setting::file(), key, text, fmt::format("a number of {} to {}", least, most), fallback);
    }
    return limit.value_or(fallback);
}

std::int16_t confNumber(const std::string& key, std::int16_t least, std::int16_t most, std::int16_t fallback)
{
    const std::string text = SMGlobalInfo::getConfValue(key);
    const auto number = numberWithin(text, least, most);
    if (!number) {
        SM_TRACE(Failure, "SMGlobalInfo::init>>%s is not one of %d to %d, use default %d", key, least, most, fallback);
    }
    if (!number && !text.empty()) {
        warnSetting(confFile(), key, text, fmt::format("a number of {} to {}", least, most), fallback);
    }
    return static_cast<std::int16_t>(number.value_or(fallback));
}

bool getIsRecordRemoteUserPwdConfig()
{
    const std::string value = SMGlobalInfo::getConfValue("isRecordRemoteUserPwd");
    if (value.empty()) {
        SM_TRACE(Progress, "getIsRecordRemoteUserPwdConfig>>not conifg isRecordRemoteUserPwd, use default YES");
    }
    return !isSameStrIgnoreCase(value, "NO");
}

std::optional<std::string> databaseSetting(const std::string& key)
{
    std::string value;
    if (const int code = Setting::instance()->getParamValue(kDatabase + key, value)) {
        SM_TRACE(Failure, "SMGlobalInfo::readDBParams>>err,path:%s, ret:%d!", kDatabase + key, code);
        return std::nullopt;
    }
    return value;
}

/// A database parameter in seconds; `kept` when it is missing or not a number of `least` to `most`.
std::chrono::seconds databaseSeconds(const std::string& key, std::int32_t least, std::int32_t most,
                                     std::chrono::seconds kept)
{
    const auto text = databaseSetting(key);
    if (!text) {
        return kept;
    }
    if (const auto valid = numberWithin(*text, least, most)) {
        return std::chrono::seconds(*valid);
    }
    SM_TRACE(Failure, "SMGlobalInfo::readDBParams>> %s=%s, kept at %ld.", key, *text, kept.count());
    warnSetting(Setting::file(), key, *text, fmt::format("a number of seconds from {} to {}", least, most),
                fmt::format("{} seconds", kept.count()));
    return kept;
}

/// Stores a name unless it is empty.
bool takeName(const std::string& name, const char* what, std::wstring& target)
{
    if (name.empty()) {
        SM_TRACE(Failure, "(UUIL)get default %s  error,use default", what);
        return false;
    }
    target = widen(name);
    return true;
}

} // namespace

void SMGlobalInfo::Values::load()
{
    loadNames();
    readDBParams();
    _firstQueryNum = static_cast<std::uint16_t>(toInt(common("FirstQueryNum")));
    _maxDBconn = static_cast<std::int16_t>(toInt(common("DB_MaxConnection")));
    loadPriorities();

    _libFlag = true;
    _libName = SMXMLParser::getXMLParam("/nerb/security/productparam/productlib/ProductLibName").value_or(_libName);
    _exLibName =
        SMXMLParser::getXMLParam("/nerb/security/productparam/productlib/ProductExLibName").value_or(_exLibName);

    loadLoginSwitches();
    loadUserRules();
    loadPasswordRules();
    loadDetailedAudit();
    PasswordHandle::checkCost();

    // The window in which stored sessions are rebuilt counts from here, and a reload must not reopen it.
    if (m_SecurityServiceStartTime == 0) {
        m_SecurityServiceStartTime = Clock::now();
    }
    PostInit();
}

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

DatabaseTimeouts SMGlobalInfo::readDatabaseTimeouts(DatabaseTimeouts kept)
{
    constexpr std::int32_t kMostLockSeconds = 600;
    kept.lock = databaseSeconds("lockTimeout", 1, kMostLockSeconds, kept.lock);
    // A wait for a lock must end as a lock time-out, before the deadline of the statement that waits.
    constexpr std::chrono::seconds kLeastStatementMargin{2};
    kept.statement =
        databaseSeconds("statementTimeout", 2, kMostLockSeconds + 2 * kLeastStatementMargin.count(), kept.statement);
    if (kept.statement < kept.lock + kLeastStatementMargin) {
        kept.statement = kept.lock + kLeastStatementMargin;
        SM_TRACE(Failure, "SMGlobalInfo::readDBParams>> statementTimeout raised to %ld, beyond lockTimeout.",
                 kept.statement.count());
        if (const auto stated = databaseSetting("statementTimeout")) {
            warnSetting(Setting::file(), "statementTimeout", *stated,
                        fmt::format("at least {} seconds longer than lockTimeout", kLeastStatementMargin.count()),
                        fmt::format("{} seconds", kept.statement.count()));
        }
    }
    return kept;
}

int SMGlobalInfo::Values::readDBParams()
{
    constexpr std::uint32_t kLeastMaxConnections = 10;
    const auto name = databaseSetting("dbname");
    if (!name) {
        return -1;
    }
    m_SMdbDatabaseName = *name;
    m_SMdbMaxConn = toInt(databaseSetting("dbMaxConn").value_or("10"));
    if (m_SMdbMaxConn < kLeastMaxConnections) {
        SM_TRACE(Failure, "SMGlobalInfo::readDBParams>> dbMaxConn=%d, changed to 10.", m_SMdbMaxConn);
        warnSetting(Setting::file(), "dbMaxConn", databaseSetting("dbMaxConn").value_or(""),
                    fmt::format("at least {}", kLeastMaxConnections), kLeastMaxConnections);
        m_SMdbMaxConn = kLeastMaxConnections;
    }
    m_SMdbMinConn = toInt(databaseSetting("dbMinConn").value_or("0"));
    const DatabaseTimeouts timeouts = readDatabaseTimeouts({m_SMdbLockTimeout, m_SMdbStatementTimeout});
    m_SMdbLockTimeout = timeouts.lock;
    m_SMdbStatementTimeout = timeouts.statement;

    std::map<std::string, std::string> entry;
    SysConfigure::getDBServerInfoByDBName(m_SMdbDatabaseName, entry);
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

void SMGlobalInfo::Values::loadPriorities()
{
    struct Priority {
        std::string_view name;
        std::uint16_t* value;
    };
    const Priority priorities[] = {{"Prio_SUBTREE", &_prio_Subtree},
                                   {"Prio_MOC_ALL_OP", &_prio_MOC_ALL_OP},
                                   {"Prio_MOC_OP", &_prio_MOC_OP},
                                   {"Prio_OBJ_ALL_OP", &_prio_OBJ_ALL_OP},
                                   {"Prio_OBJ_OP", &_prio_OBJ_OP}};
    for (const auto& [name, value] : SMXMLParser::getXMLParams("/nerb/security/accessprio")) {
        if (const Priority* priority = std::ranges::find(priorities, name, &Priority::name);
            priority != std::end(priorities)) {
            *priority->value = static_cast<std::uint16_t>(toInt(value));
        } else if (name == "ParentHighPrio") {
            _parentHighPrio = value == "YES";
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
    if (const auto mode = modes.find(named); mode != modes.end()) {
        _isRemoteLoginMode = mode->second;
    } else {
        const auto kept = std::ranges::find(modes, _isRemoteLoginMode, &decltype(modes)::value_type::second);
        warnSetting(Setting::file(), "LoginMode", named, "Local, Remote, LocalRemote or RemoteLocal", kept->first);
    }
    const bool remote = _isRemoteLoginMode != LoginMode::Local;
    _isSupportSSO = common("SupportSSO") == "YES";
    _isBindRemoteUserGroups = remote && common("BindUserGroupMode", "Remote") == "Remote";
    _isSupportUserManager = !remote || common("SupportUserManager", "NO") != "NO";
    _isSycnRemoteUserGroup = getSycnRemoteGroup();
}

bool SMGlobalInfo::Values::getSycnRemoteGroup() const
{
    constexpr std::string_view kLdapAuthType = "0";
    std::int32_t wanted = 0;
    if (const int code = Setting::instance()->getParamValue(kCommon + "SycnRemoteUserGroup", wanted)) {
        SM_TRACE(Failure,
                 "SMGlobalInfo::getSycnRemoteGroup>>get GetCommonPara:SycnRemoteUserGroup failed! errcode : %d", code);
        return false;
    }
    const std::filesystem::path file = Nerb::rootPath() / "etc/security/auth.cfg";
    ConfFile::Entries entries;
    if (!ConfFile::loadFile(file, '=', entries)) {
        SM_TRACE(Failure, "SMGlobalInfo::getSycnRemoteGroup>>loadFile error %s\n", file);
        return false;
    }
    return _isRemoteLoginMode != LoginMode::Local && wanted == 1 && entries["AuthType"] == kLdapAuthType;
}

void SMGlobalInfo::Values::loadUserRules()
{
    constexpr std::int16_t kMostDeletedUsers = 10000;
    constexpr std::int16_t kCallBackUnits = 12;

    m_recordDeletedUser = commonNumber<std::int16_t>("RecordDeletedUser", "getRecordDeletedUser", 1);
    m_recordDeletedUserNum = commonNumber("RecordDeletedUserNum", "getRecordDeletedUserNum", kMostDeletedUsers);
    if (m_recordDeletedUserNum < 1 || m_recordDeletedUserNum > kMostDeletedUsers) {
        m_recordDeletedUserNum = kMostDeletedUsers;
    }
    _timeOfSessionCallBack = commonNumber("TimeOfSessionCallBack", "getTimeOfSessionCallBack", kCallBackUnits);
    if (_timeOfSessionCallBack < 1) {
        _timeOfSessionCallBack = kCallBackUnits;
    }
    _snmpflag = common("CreateSnmpUser") == "true";
    m_SMRightRestrict = common("SMRightRestrict") == "1";
    _isUserNameSensitive = SMXMLParser::getXMLParam(kCommon + "isUserNameSensitive") == "YES";
    _SendAlarmFlag = SMXMLParser::getXMLParam(kCommon + "SendAlarmFlag") != "0";
    m_activeSessionFlag = commonNumber<std::int16_t>("ActiveSessionFlag", "getActiveSessionFlag", 1);
    _3AUserDefaultValidDay = commonNumber<std::int16_t>("3AUserDefaultValidDay", "get3AUserDefaultValidDay", 30);
    _isEnableCreateLocalUser = _isRemoteLoginMode == LoginMode::Local || common("enableCreateLocalUser") != "NO";
    m_maxSysCrlNum = commonNumber<std::int32_t>("MaxSysCrlNum", "getMaxSysCrlNum", 65536);
}

void SMGlobalInfo::Values::loadPasswordRules()
{
    _minPwdLen = static_cast<std::uint16_t>(toInt(common("MinPwdLength")));
    _maxPwdLen = static_cast<std::uint16_t>(toInt(common("MaxPwdLength")));
    m_isSupportTovinAgent = common("SupportTovinAgent") == "YES";
    if (!m_isSupportTovinAgent) {
        SM_TRACE(Failure, "(UUIL)Set param: SupportTovinAgent to default value NO");
    }
    m_nPasswordEncrypAlgFlag = confNumber("PasswordEncrypAlg", 2, 5, 4);
    m_nLDAPServerSupportSSOFlag = confNumber("ldapServerSupportSSO", 0, 1, 0) == 1;
    m_isRecordRemoteUserPwdFlag = getIsRecordRemoteUserPwdConfig();
}

void SMGlobalInfo::Values::loadDetailedAudit()
{
    m_brecordAuthDetail = isSameStrIgnoreCase(SMXMLParser::getRecordAuthDetail("Open"), "yes");
    if (!m_brecordAuthDetail) {
        SM_TRACE(Failure, "(UUIL)Set RecordAuthDetail param: Open to default value NO");
    }
    m_lRecordMaxCapacity = detailLimit("RecordMaxCapacity", 100, 2048, 2048);
    m_iRecordDetailLength = detailLimit("RecordDetailLength", 8, 100, 8);
    m_seclogDetailFolder = Nerb::rootPath() / "var/seclogDetailFolder/";
}

void SMGlobalInfo::Values::PostInit()
{
    SMXMLParser::getManageRightView(_manageRightView);
    SMXMLParser::getSecurityAdminGroupName(_smAdminiGroup);

    const auto localised = SMXMLParser::getLogResultDetails();
    _LogResultDes.resize(kLogResultCount);
    for (std::int32_t code = 0; code < kLogResultCount; ++code) {
        std::wstring& text = _LogResultDes[code];
        if (const auto found = localised.find(std::to_string(code)); found != localised.end()) {
            text = widen(found->second);
        }
        if (text.empty()) {
            text = widen(builtInTextOf(static_cast<LogResult>(code)));
        }
    }
}

int SMGlobalInfo::Values::loadForUpgrade()
{
    SM_TRACE(Progress, "Get SM Database parameters");
    if (readDBParams() != 0 || !takeName(common("user"), "user", _superUser) ||
        !takeName(common("usergroup"), "usergroup", _superGroup)) {
        return -1;
    }
    const auto connections = SMXMLParser::getXMLParam(kCommon + "DB_MaxConnection");
    if (!connections) {
        return -1;
    }
    _maxDBconn = static_cast<std::int16_t>(toInt(*connections));

    ConfigAdapter texts;
    if (texts.init(SMXMLParser::localeFile("sm.xml")) != 0) {
        SM_TRACE(Failure, "SMGlobalInfo::upgradeinit>>init API  sm.xml failure");
        std::cerr << "SMGlobalInfo::upgradeinit>>system configurator can't start!\n";
        return -1;
    }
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
