#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/Database.h"

namespace Nerbsm {

enum class LogResult : std::int32_t; // runtime/settings/LogResult.h

/// The product that this server is part of, registered from outside.
enum class ProductName : std::int32_t { None = 0, Sibling = 2 };

enum class LoginMode : std::int16_t { Local = 0, Remote = 1, LocalRemote = 2, RemoteLocal = 3 };

/// How long a statement of the service's database waits for a lock, and for the server.
struct DatabaseTimeouts {
    std::chrono::seconds lock = std::chrono::duration_cast<std::chrono::seconds>(Nerb::Sql::kDefaultLockTimeout);
    std::chrono::seconds statement =
        std::chrono::duration_cast<std::chrono::seconds>(Nerb::Sql::kDefaultStatementTimeout);
};

/// Every setting, fixed limit and shared name. Any thread may read at any time, without a lock: a reload publishes a
/// new snapshot, and references into older ones stay valid until `reset`.
class SMGlobalInfo {
public:
    using LogResult = Nerbsm::LogResult;

    enum SOClassType : std::int32_t { MO = 1, APP = 2 };
    enum SystemMode : std::int32_t { SingleUser = 1, MultiUser = 2 };
    enum SessionMode : std::int32_t { SingleSession = 1, MultiSession = 2 };
    enum UserState : std::int32_t { Active = 1, Inactive = 2 };
    enum AccessGrantType : std::int32_t { SUBTREE = 1, MOC_ALL_OP = 2, MOC_OP = 3, OBJ_ALL_OP = 4, OBJ_OP = 5 };

    /// How many of a query's rows come back as whole records: the first `getfirstQueryNum`, or all.
    enum DisplayFilter : std::int32_t { DISP_NORM = 0, DISP_ALL = 1 };

    // The codes of the mappers, and of the caches built on them.
    static constexpr std::int16_t NEEDTRANSACTION = -4;
    static constexpr std::int16_t NOCONNECTION = -3;
    static constexpr std::int16_t DBERROR = -2;
    static constexpr std::int16_t OTHERS = -1;
    static constexpr std::int16_t FAILURE = 0;
    static constexpr std::int16_t SUCCESS = 1;
    static constexpr std::int16_t UNKNOWN = 2;
    static constexpr std::int16_t EXIST = 3;
    static constexpr std::int16_t INEXISTENT = 4;

    /// The name that stands for every class or every access.
    static constexpr wchar_t StaticTypeCChar = L'*';
    static inline const std::wstring StaticTypeCCharWstr = L"*";
    static inline const std::wstring g_privateGroupNamePrefix = L"_private_";
    static constexpr char DBQueryChar = '%';

    /// The start parameter "dbtag".
    static inline std::string _dbtag;

    /// Loads every setting; what cannot be read falls back. May be called again while the service runs.
    static void init();

    /// Reads only the login mode and the switches that depend on it again. True when the login mode changed.
    static bool load3AConfig();

    /// The few values that an upgrade of the installation needs; -1 when one of them cannot be read.
    static int upgradeinit();

    /// Returns to the compiled-in defaults. Only while nothing reads the settings.
    static void reset();

    static void dumpAll();

    /// A value of smconf.xml, read anew; empty when the file or the key is missing.
    static std::string getConfValue(const std::string& key);

    /// Asks the platform; `getRestrictedStatus` gives what the service goes by.
    static bool isSystemRestricted();
    static void setSystemRestricted(bool restricted);
    static void setProductName(ProductName product);

    /// The wording of an audit code; that of code 0 for a code beyond the table.
    static const std::wstring& getLogDes(LogResult code);

    // Names and texts.
    static const std::wstring& getSuperUser() { return values()._superUser; }
    static const std::wstring& getSuperGroup() { return values()._superGroup; }
    static const std::wstring& getSMAdminGroupName() { return values()._smAdminiGroup; }
    static const std::wstring& getAuditCategory() { return values()._auditCategory; }
    static const std::wstring& getTargetObject() { return values()._targetObject; }
    static const std::wstring& getManageRightView() { return values()._manageRightView; }
    static const std::wstring& getManagedRight() { return _managedRight; }
    static std::string getLanguage() { return "english"; }

    // The database.
    static const std::string& getSMDBDatabaseName() { return values().m_SMdbDatabaseName; }
    static const std::string& getSMDBServerName() { return values().m_SMdbServerName; }
    static const std::string& getSMDBUserName() { return values().m_SMdbUserName; }
    static const std::string& getSMDBType() { return values().m_SMdbType; }
    static std::uint32_t getSMDBMaxConn() { return values().m_SMdbMaxConn; }
    static std::uint32_t getSMDBMinConn() { return values().m_SMdbMinConn; }
    /// How long a statement waits for a lock of the database before it fails.
    static std::chrono::seconds getSMDBLockTimeout() { return values().m_SMdbLockTimeout; }
    /// How long a statement waits for the database server before it fails; longer than the lock time-out.
    static std::chrono::seconds getSMDBStatementTimeout() { return values().m_SMdbStatementTimeout; }
    /// The two time-outs as the settings give them now, by the rules of `init`, with `kept` for what is missing or
    /// wrong, which is named to the operator: also for a connection that is made before `init`, such as the claim of
    /// the database.
    static DatabaseTimeouts readDatabaseTimeouts(DatabaseTimeouts kept = {});
    static std::int16_t getMaxSMDBConn() { return values()._maxDBconn; }
    static std::uint16_t getfirstQueryNum() { return values()._firstQueryNum; }
    static constexpr std::int32_t getMaxIDLimit() { return 1000000000; }

    // Logins and sessions.
    static LoginMode getLoginMode() { return values()._isRemoteLoginMode; }
    static bool isRemoteLoginMode() { return getLoginMode() != LoginMode::Local; }
    static bool getSupportSSO() { return values()._isSupportSSO; }
    static bool getLDAPServerSupportSSOFlag() { return values().m_nLDAPServerSupportSSOFlag; }
    static bool isBindRemoteUserGroups() { return values()._isBindRemoteUserGroups; }
    static bool isSycnRemoteUserGroup() { return values()._isSycnRemoteUserGroup; }
    static bool getIsRecordRemoteUserPwdFlag() { return values().m_isRecordRemoteUserPwdFlag; }
    static std::int16_t get3AUserDefaultValidDay() { return values()._3AUserDefaultValidDay; }
    static std::int32_t getTimeOfSessionCallBack() { return values()._timeOfSessionCallBack; }
    static bool getActiveSessionFlag() { return values().m_activeSessionFlag != 0; }
    static std::int32_t getMaxSysCrlNum() { return values().m_maxSysCrlNum; }
    static std::int64_t getSecurityServiceStartTime() { return values().m_SecurityServiceStartTime; }

    // Users and passwords.
    static bool isSupportUserManager() { return values()._isSupportUserManager; }
    static bool isEnableCreateLocalUser() { return values()._isEnableCreateLocalUser; }
    static constexpr bool isEnableNEuserFun() { return true; }
    static bool getUserNameSensitive() { return values()._isUserNameSensitive; }
    static bool getSupportTovinAgent() { return values().m_isSupportTovinAgent; }
    static bool getSNMPFlag() { return values()._snmpflag; }
    static std::uint16_t getMinPwdLength() { return values()._minPwdLen; }
    static std::uint16_t getMaxPwdLength() { return values()._maxPwdLen; }
    static std::int16_t getPasswordEncrypAlgFlag() { return values().m_nPasswordEncrypAlgFlag; }
    static std::int16_t getRecordDeletedUser() { return values().m_recordDeletedUser; }
    static std::int32_t getRecordDeletedUserNum() { return values().m_recordDeletedUserNum; }

    // Rights.
    static bool getRestrictedStatus() { return _restrictedStatus; }
    static bool SMRightRestrict() { return values().m_SMRightRestrict; }
    static constexpr bool isDefaultHasAccess() { return false; }
    static bool isParentHighPrio() { return values()._parentHighPrio; }
    static std::uint16_t getPrioSubtree() { return values()._prio_Subtree; }
    static std::uint16_t getPrioMOCALLOP() { return values()._prio_MOC_ALL_OP; }
    static std::uint16_t getPrioMOCOP() { return values()._prio_MOC_OP; }
    static std::uint16_t getPrioOBJALLOP() { return values()._prio_OBJ_ALL_OP; }
    static std::uint16_t getPrioOBJOP() { return values()._prio_OBJ_OP; }
    static std::uint16_t getPrioOfGrantType(AccessGrantType type);

    // Audit and alarms.
    static bool getSendAlarmFlag() { return values()._SendAlarmFlag; }
    static bool getRecordAuthDetail() { return values().m_brecordAuthDetail; }
    static std::int32_t getRecordMaxCapacity() { return values().m_lRecordMaxCapacity; }   ///< megabytes
    static std::int32_t getRecordDetailLength() { return values().m_iRecordDetailLength; } ///< kilobytes
    static const std::filesystem::path& getSeclogDetailFolder() { return values().m_seclogDetailFolder; }

    // The product.
    static bool getProductLibFlag() { return values()._libFlag; }
    static const std::string& getProductLibName() { return values()._libName; }
    static const std::string& getProductExLibName() { return values()._exLibName; }
    static ProductName getProductName() { return _libProductName; }

    // Lengths and separators for callers; nothing here enforces them.
    static constexpr std::int16_t getDomainNameLength() { return 20; }
    static constexpr std::int16_t getUserNameLength() { return 20; }
    static constexpr std::int16_t getSOClassNameLength() { return 100; }
    static constexpr std::int16_t getAccessNameLength() { return 50; }
    static constexpr std::int16_t getOperationNameLength() { return 50; }
    static constexpr std::int16_t getAuditCategoryLength() { return 100; }
    static constexpr std::int16_t getOIDLength() { return 255; }
    static constexpr std::int16_t getSeparateLength() { return 254; }
    static constexpr char getFDNsepChar() { return '.'; }
    static constexpr char getListsepChar() { return ';'; }

    // Stored numbers as enumerators; every number has one.
    static constexpr SOClassType getSOClassType(int value) { return value == APP ? APP : MO; }
    static constexpr SystemMode getSystemMode(int value) { return value == SingleUser ? SingleUser : MultiUser; }
    static constexpr SessionMode getSessionMode(int value)
    {
        return value == MultiSession ? MultiSession : SingleSession;
    }
    static constexpr UserState getUserState(int value) { return value == Inactive ? Inactive : Active; }
    static constexpr AccessGrantType getAccessGrantType(int value)
    {
        return value >= SUBTREE && value <= OBJ_OP ? static_cast<AccessGrantType>(value) : OBJ_OP;
    }
    static constexpr std::uint16_t convertGrantFlag(bool granted) { return granted ? 1 : 0; }
    static constexpr bool convertGrantFlag(std::uint16_t stored) { return stored == 1; }

    /// Whether the text is one or more decimal digits.
    static bool isDigit(std::string_view text);

private:
    struct Values {
        void load();
        void loadNames();
        void loadPriorities();
        void loadLoginSwitches();
        void loadUserRules();
        void loadDetailedAudit();
        void loadPasswordRules();
        int readDBParams();
        int loadForUpgrade();
        bool getSycnRemoteGroup() const;
        void PostInit();

        std::wstring _superUser = L"Administrator";
        std::wstring _superGroup = L"Administrators";
        std::wstring _smAdminiGroup = L"SMManagers";
        std::wstring _auditCategory = L"Security Management";
        std::wstring _targetObject = L"Network Management";
        std::wstring _manageRightView = L"Visibility right";
        std::vector<std::wstring> _LogResultDes; // NOLINT(bugprone-reserved-identifier): its known name, and no macro's

        std::string m_SMdbDatabaseName;
        std::string m_SMdbServerName;
        std::string m_SMdbUserName;
        std::string m_SMdbType;
        std::uint32_t m_SMdbMaxConn = 10;
        std::uint32_t m_SMdbMinConn = 0;
        std::chrono::seconds m_SMdbLockTimeout =
            std::chrono::duration_cast<std::chrono::seconds>(Nerb::Sql::kDefaultLockTimeout);
        std::chrono::seconds m_SMdbStatementTimeout =
            std::chrono::duration_cast<std::chrono::seconds>(Nerb::Sql::kDefaultStatementTimeout);
        std::int16_t _maxDBconn = 2;
        std::uint16_t _firstQueryNum = 100;

        LoginMode _isRemoteLoginMode = LoginMode::Local;
        bool _isSupportSSO = false;
        bool m_nLDAPServerSupportSSOFlag = false;
        bool _isBindRemoteUserGroups = false;
        bool _isSycnRemoteUserGroup = false;
        bool m_isRecordRemoteUserPwdFlag = true;
        std::int16_t _3AUserDefaultValidDay = 30;
        std::int32_t _timeOfSessionCallBack = 12;
        std::int16_t m_activeSessionFlag = 1;
        std::int32_t m_maxSysCrlNum = 65536;
        std::int64_t m_SecurityServiceStartTime = 0;

        bool _isSupportUserManager = true;
        bool _isEnableCreateLocalUser = true;
        bool _isUserNameSensitive = false;
        bool m_isSupportTovinAgent = false;
        bool _snmpflag = false;
        std::uint16_t _minPwdLen = 8;
        std::uint16_t _maxPwdLen = 16;
        std::int16_t m_nPasswordEncrypAlgFlag = 4;
        std::int16_t m_recordDeletedUser = 0;
        std::int32_t m_recordDeletedUserNum = 0;

        bool m_SMRightRestrict = false;
        bool _parentHighPrio = true;
        std::uint16_t _prio_Subtree = 1;
        std::uint16_t _prio_MOC_ALL_OP = 2;
        std::uint16_t _prio_MOC_OP = 3;
        std::uint16_t _prio_OBJ_ALL_OP = 4;
        std::uint16_t _prio_OBJ_OP = 5;

        bool _SendAlarmFlag = true; // NOLINT(bugprone-reserved-identifier): its known name, and no macro's
        bool m_brecordAuthDetail = false;
        std::int32_t m_lRecordMaxCapacity = 2048;
        std::int32_t m_iRecordDetailLength = 8;
        std::filesystem::path m_seclogDetailFolder;

        bool _libFlag = false;
        std::string _libName;
        std::string _exLibName;
    };
    struct Snapshots;

    static const Values& values() { return *s_values.load(std::memory_order_acquire); }

    /// Publishes a copy of the current values as `change` leaves it.
    static void update(const std::function<void(Values&)>& change);

    static inline const std::wstring _managedRight = L"MANAGED_RIGHT";
    static Snapshots s_snapshots;
    static std::atomic<const Values*> s_values;
    static std::atomic<bool> _restrictedStatus;
    static std::atomic<ProductName> _libProductName;
};

} // namespace Nerbsm
