#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/EngineStatus.h"
#include "db/engine/UserRecords.h"
#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "platform/password/CheckPWDPolicy.h"
#include "platform/password/PasswordHandle.h"
#include "runtime/Singleton.h"
#include "runtime/TimerHandler.h"

namespace Nerbsm {

class AutoWriteLog;
class SMAuditObject;

/// Administers user accounts and their passwords. Passwords arrive and leave in their transfer form.
///
/// The caller owns what an operation returns by pointer.
class UserManagerImpl : public SMManagerBase, public TimerHandler {
public:
    ~UserManagerImpl() override { cancelTimer(); }

    bool initialize();
    bool finalize() { return true; }

    // The daily check, which disables or deletes the accounts that have gone unused for too long.

    /// Schedules nothing while the system is restricted.
    void startTimer();
    void stopTimer() { cancelTimer(); }
    int handle_timeout(const ACE_Time_Value& now, const void* act) override;

    /// True for a local user while user management is left to the remote server: he can be neither deleted nor
    /// given other groups.
    static bool isFrozenLocalUser(const std::wstring& userName);

    // Creating and deleting.

    /// Creates a local or remote user with a private group and the binding to all system ACLs. Answers the user's id.
    std::int32_t createUser(const SecurityToken& token, const UserAccount& account, const PasswordString& password,
                            std::int32_t& privateGroupID);
    /// Creates a user of any type from an exported record, whose id it sets, and keeps the stored password forms. It
    /// checks neither token nor right, and passes every exception on. Answers 0.
    int importUser(const SecurityToken& token, SMUserInfo& user, const IdlBinary& ldapPassword, SMAuditObject& audit);
    /// Throws SM_USER_POLICY_CHECK_ERR, SM_EXIST_USER or SM_INVALID_NAME. It takes no token.
    void checkUserNameValidity(const std::wstring& name) const;
    void checkUserNameValidityWithoutCheckEixts(const std::wstring& name) const;

    /// What a deletion answers for one user.
    enum DeleteResult : std::int32_t {
        kDeleted = 0,
        kDeleteExceedRight = 10,
        kDeleteUnknownUser = 26,
        kDeleteNotIdle = 33,
        kDeleteRestricted = 91,
    };

    /// A refusal is an exception when there is one user; among several it shows only in the audit record.
    void deleteUser(const SecurityToken& token, const UserNameSeq& users);
    void deleteUserBulk(const SecurityToken& token, const UserNameSeq& users, longSeq_out results);

    // Queries with a token. One's own account needs no right. Without `checkToken` the caller is trusted.

    void getAccountInfo(const SecurityToken& token, const UserName& user, bool checkToken, bool& ignoreDurations,
                        UserAccount_out account) const;
    UserGroupNameSeq* getAllUserGroups(const SecurityToken& token, const UserName& user) const;
    /// Every account for those who may create users or assign their groups, else the caller's own.
    void loadAllUsers(const SecurityToken& token, bool checkToken, UserAccountSeq_out accounts) const;
    /// The same, without the accounts that the caller may not manage.
    void loadAllUsersForProduct(const SecurityToken& token, bool checkToken, UserAccountSeq_out accounts) const;
    /// Only the id and whether the user is online or locked: of the named user, or of all when the name is unknown.
    void loadAllUsersStatus(const SecurityToken& token, const std::wstring& userName,
                            UserAccountSeq_out accounts) const;
    /// 1 for a member of the super group, plus 2 for an SM manager.
    int isInAdminORSMManagersGroup(const SecurityToken& token) const;

    // Queries without a token, for the platform's own components.

    UserNameSeq* getAllUsers() const;
    UserGroupNameSeq* getAllGroupsOfUser(const UserName& user) const;
    /// Whether the user is in the super group.
    bool isInAdmins(const std::wstring& userName) const;
    bool isInAdminGroups(const UserName& user) const;
    std::int32_t getAdminID() const;
    std::uint32_t getUserCheckSum(const UserName& user) const;
    std::int16_t isSupportUserManager() const;
    std::int32_t getObjectID(std::string_view className, const std::wstring& name) const
    {
        return getSMObjectID(className, name);
    }
    /// The objects of the class on which the user holds the access, in ascending order.
    void getSOByUserAndOp(const UserName& user, const SecurityStaticType& access, Nerbcommon::StringSeq_out oids) const;

    // What a user is bound to.

    /// Adds first, then removes; a failure of the removal leaves the additions. Live sessions follow at once.
    void allocateGroups(const SecurityToken& token, std::int32_t userID, const UserGroupNameSeq& added,
                        const UserGroupNameSeq& removed) const;
    /// Replaces the ACLs from which the user may log in. A first entry "sysACL" stands for all of them.
    void setUserACLs(const SecurityToken& token, const UserName& user, const StringSeq& acls) const;
    /// The user's NE users on the given objects, or all of them for an empty list.
    NEUserSeq* getNEUserInfo(const SecurityToken& token, const UserName& user, const SOSeq& objects) const;
    /// Unbinds first, then binds; a failure of the binding leaves the unbinding.
    void allocateNEUser(const SecurityToken& token, const UserName& user, const NEUserSeq& bound,
                        const NEUserSeq& unbound) const;

    // Sub-resources. Changes go to the user's private group; the query covers all the user's groups.

    void allocateUserSubResAccess(const SecurityToken& token, const UserName& user, const std::string& oid,
                                  const SubResAccInfoSeq& added, const SubResAccInfoSeq& removed) const;
    void copySubResAccess(const SecurityToken& token, const UserName& user, const CopySubResAccInfoSeq& rights) const;
    void queryUserSubRes(const SecurityToken& token, const UserName& user, const std::string& oid, std::int32_t type,
                         Nerbcommon::StringSeq_out subResOIDs) const;

    // Judging passwords. These take no token.

    /// What `isPWDMustChanged` answers.
    static constexpr std::int16_t CANMODIFY_NOTNEEDCHANGE_NOTEXP = std::int16_t(PasswordExpiry::State::Valid);
    static constexpr std::int16_t CANMODIFY_NEEDCHANGE_NOTEXP = std::int16_t(PasswordExpiry::State::MustChange);
    static constexpr std::int16_t CANMODIFY_NOTNEEDCHANGE_EXP = std::int16_t(PasswordExpiry::State::Expired);
    static constexpr std::int16_t NOTMODIFY_NOTCHANGE_NOTEXP = std::int16_t(PasswordExpiry::State::Fixed);
    static constexpr std::int16_t NOTMODIFY_NOTCHANGE_EXP = std::int16_t(PasswordExpiry::State::FixedAndExpired);

    /// Throws SM_PWD_POLICY_CHECK_ERR, naming the policy, unless a new account could have this password.
    void checkUserPwdValidity(const PasswordString& password) const;
    /// The same for an existing user, whose name and earlier passwords count too.
    void checkPassPolicy(const UserName& user, const PasswordString& password) const;
    /// `daysLeft` is 1000 while the expiry is too far off for a warning.
    std::int16_t isPWDMustChanged(const UserName& user, int& daysLeft) const;
    /// True when the user's password has expired, which those of the super user and of northbound users never do.
    /// False, with the outputs untouched, when the row cannot be read.
    static bool checkpassExpiryDate(const std::wstring& userName, std::int32_t& passwordStatus, UserType& userType);
    /// Throws the exception that stands for a refusal of the policy library.
    static void dealPwdPolicyCheckResult(smPWDAPI::PwdPolicyCheckResult result);

    // Changing a password by giving the old one. The user's other sessions end. From the third wrong old password in
    // a row, SM_WRONG_PASSWORD comes ten seconds late.

    /// A session that must change its user's password may call this, and is active afterwards.
    void changePassword(const SecurityToken& token, const UserName& user, const PasswordString& oldPassword,
                        const PasswordString& newPassword);
    /// The same, but not for remote users. When it has made the caller's session usable, `sessionChanged` is set and
    /// `session` describes it.
    void modifyPassword(const SecurityToken& token, const char* unused, const UserName& user,
                        const PasswordString& oldPassword, const PasswordString& newPassword, bool& sessionChanged,
                        SecuritySession_out session);
    /// Without a token, and whatever the old password's age. Mind the order of the passwords.
    void forceChangePassword(const UserName& user, const PasswordString& newPassword,
                             const PasswordString& oldPassword);

    // Resetting a password. The user's sessions end, except the caller's, and an alarm is raised.

    /// Not one's own, the super user's or a remote user's.
    void resetPassword(const SecurityToken& token, const UserName& user, const PasswordString& newPassword,
                       bool mustChange);
    /// For an external account manager, which may reset remote users and, without any right, its own password.
    void resetPasswordFrom4A(const SecurityToken& token, const UserName& user, const PasswordString& newPassword,
                             bool mustChange);
    /// Makes up the new password.
    void resetPasswordTMF(const SecurityToken& token, const UserName& user, PasswordString_out newPassword,
                          bool mustChange);
    /// The copy that is kept for single sign-on. Only for the user himself, the super user and services.
    void getLdapUserPassword(const SecurityToken& token, const UserName& user, PasswordString_out password) const;

    // Attributes. Disabling an account ends its sessions.

    /// Changes all the attributes that the `UserAttribute` codes name, or none, and completes the account's user id.
    void modifyUserInfo(const SecurityToken& token, UserAccount& account, const longSeq& attributes);
    /// The same, of remote users too.
    void modifyUserInfoFrom4A(const SecurityToken& token, UserAccount& account, const longSeq& attributes);
    // Short forms of `modifyUserInfo`.
    void setUserDesc(const SecurityToken& token, const UserName& user, const wchar_t* description);
    void setPwdStatus(const SecurityToken& token, const UserName& user, std::int16_t status);
    void setUserValidLoginDurations(const SecurityToken& token, const UserName& user, const LoginDurationSeq& durations,
                                    bool ignoreDurations);
    void setAccountValidity(const SecurityToken& token, const UserName& user, bool valid);
    /// 0 for a password that never expires, 1000 for the system's policy.
    void setPwdValidDays(const SecurityToken& token, const UserName& user, std::int16_t days);
    /// Sets the idle minutes, 10 to 600, after which the user's client logs out. The switch is only traced.
    void setUserInactivePolicy(const SecurityToken& token, const UserName& user, bool on, int minutes) const;
    /// Whether the user is the super user and the caller is not.
    static bool isOtherModifyAdmin_User(const SecurityToken& token, const UserName& user);

    /// What a batch modification answers for one user.
    enum BatchModifyResult : std::int32_t {
        kBatchChanged = 0,
        kBatchExceedRight = 10,
        kBatchNotStored = 11,
        kBatchUnknownUser = 26,
        kBatchRestricted = 91,
        kBatchUnexpected = 500,
    };

    /// Gives all the users the same new values. A bad value, or the super user among them, fails the whole request.
    void batchModifyUserInfo(const SecurityToken& token, const UserNameSeq& users, const UserParaStrcSeq& parameters,
                             longSeq_out results);
    /// Parses a batch's parameters into new `values`, the transfer form of a new `password`, and one `UserAttribute`
    /// code each: 0 for a parameter that is ignored.
    static void checkBatchModifyParam(const UserParaStrcSeq& parameters, SMUserInfo& values,
                                      std::vector<char>& password, longSeq& attributes);

    // The disabled super user.

    /// Lets a member of both the super group and the SM managers enable the super user, by that user's password.
    /// False for a wrong one; five within a day lock the operation for a day, in which `triesLeft` is 100.
    bool enableAdminAccount(const SecurityToken& token, const PasswordString& password, std::uint64_t& triesLeft,
                            std::uint64_t& lockedSeconds);
    /// Enables the super user, who must then change the password. It asks for no right and no password.
    static bool setAdminAccountValidity(const SecurityToken& token, AutoWriteLog& log, std::int32_t adminID);

private:
    void checkInactiveUser(const SMSimpleUserInfo& user, std::int64_t now);
    static void processSleepPolicy(const UserName& user);
    void processDeletePolicy(const UserName& user);
    static void do_setUserInactivePolicy(const SecurityToken& token, const UserName& user, bool on, int minutes,
                                         SMAuditObject& audit);

    std::int32_t do_createUser(const SecurityToken& token, const UserAccount& account, const PasswordString& password,
                               std::int32_t& privateGroupID, SMAuditObject& audit);
    static void reportCreation(const UserAccount& account, SMAuditObject& audit);
    /// One `DeleteResult` for each user. The caller has checked the token and the right.
    std::vector<std::int32_t> do_deleteUser(const SecurityToken& token, const UserNameSeq& users, SMAuditObject& audit);

    static UserAccountSeq do_loadAllUsers(const SecurityToken& token, bool checkToken, bool ignoreManageRight);
    static UserAccountSeq do_loadAllUsersStatus(const SecurityToken& token, const std::wstring& userName);
    static std::set<std::string> do_getSOByUserAndOp(const UserName& user, const SecurityStaticType& access);

    static void do_allocateGroups(const SecurityToken& token, std::int32_t userID, const UserGroupNameSeq& added,
                                  const UserGroupNameSeq& removed);
    static void do_setUserACLs(const SecurityToken& token, const UserName& user, const StringSeq& acls,
                               SMAuditObject& audit);
    static NEUserSeq do_getNEUserInfo(const SecurityToken& token, const UserName& user, const SOSeq& objects);
    static void do_allocateNEUser(const SecurityToken& token, const UserName& user, const NEUserSeq& bound,
                                  const NEUserSeq& unbound);

    static void do_allocateUserSubResAccess(const SecurityToken& token, const UserName& user, const std::string& oid,
                                            const SubResAccInfoSeq& added, const SubResAccInfoSeq& removed);
    static void do_copySubResAccess(const SecurityToken& token, const UserName& user,
                                    const CopySubResAccInfoSeq& rights);
    static std::set<std::string> do_queryUserSubRes(const SecurityToken& token, const UserName& user,
                                                    const std::string& oid, std::int32_t type);

    // Passwords. The caller of the gate holds `ConfigMutex`.

    /// Why a password is being set, which decides the rules that apply.
    struct PasswordRules {
        bool newAccount = false;                     ///< There is no row and no history yet.
        const PasswordString* oldPassword = nullptr; ///< If given, it must be the present one.
        bool checkMinAge = false;
    };

    /// The gate for every new password. Throws SM_PWD_POLICY_CHECK_ERR, SM_WRONG_PASSWORD and SM_DB_ERROR.
    static void checkPasswordValidity(const PasswordString& password, const std::wstring& userName,
                                      const PasswordRules& rules);
    /// Hashes into `aside`, before the caller takes its locks, what `checkPasswordValidity` with these arguments and
    /// `storePassword` of `password` then hash: the old password, the history, and the form to store, when the
    /// checks pass.
    static void hashNewPasswordAside(HashedAside& aside, const PasswordString& password, const std::wstring& userName,
                                     const PasswordRules& rules);
    /// Judges a password that belongs to nobody in particular.
    static void checkPlainPassword(const std::string& plain);
    /// 0 on success. No octets at all are the empty password.
    static int decryptPasswordToStr(const PasswordString& password, std::string& plain);
    static void do_checkPassPolicy(const UserName& user, const PasswordString& password);
    static std::int16_t do_isPWDMustChanged(const UserName& user, int& daysLeft);

    /// The wrong old passwords that came one soon after the other.
    struct ModPwdInfo {
        std::int64_t lastTime = 0;
        int count = 0;
    };

    void do_changePassword(const SecurityToken& token, const UserName& user, const PasswordString& oldPassword,
                           const PasswordString& newPassword, SMAuditObject& audit, bool& pause);
    void do_modifyPassword(const SecurityToken& token, const UserName& user, const PasswordString& oldPassword,
                           const PasswordString& newPassword, SMAuditObject& audit, bool& sessionChanged,
                           SecuritySession& session, bool& pause);
    void do_forceChangePassword(const UserName& user, const PasswordString& newPassword,
                                const PasswordString& oldPassword, bool& pause);
    /// The gate, counting a wrong old password. Sets `pause` when the refusal is to come late.
    void checkPasswordChange(const PasswordString& password, const std::wstring& userName, const PasswordRules& rules,
                             bool& pause);
    void finishPasswordChange(const SMUserInfo& user, std::int32_t sessionID);
    /// Counts a wrong old password; true when its refusal is to come late.
    bool updateModPwdInfo(const std::wstring& userName);
    void removeModPwdInfo(const std::wstring& userName);
    /// Writes the password and the status, which may be `kKeepPwdStatus`, to the database, the cache and `user`.
    /// The caller holds `ConfigMutex` for writing.
    static EngineStatus storePassword(SMUserInfo& user, const PasswordString& password, std::int16_t status);
    /// Throws SM_UNKNOWN_USER or SM_MIT_ERROR unless `storePassword` has succeeded.
    static void checkPasswordStored(EngineStatus status, const char* caller);
    /// Ends the user's sessions, except the given one, and sends the event.
    static void announceNewPassword(const SMUserInfo& user, const char* what, std::int32_t sessionID);

    static void resetGivenPassword(const SecurityToken& token, const UserName& user, const PasswordString& newPassword,
                                   bool mustChange, bool from4A);
    static void do_resetPassword(const SecurityToken& token, const UserName& user, const PasswordString& newPassword,
                                 bool mustChange, bool from4A, SMAuditObject& audit);
    static void do_resetPasswordTMF(const SecurityToken& token, const UserName& user, PasswordString& newPassword,
                                    bool mustChange, SMAuditObject& audit);
    static PasswordString do_getLdapUserPassword(const SecurityToken& token, const UserName& user);
    static PasswordString createNewPassword();
    /// Does nothing while alarms are off. A failure is only traced, under `caller` too.
    static void sendResetPasswordAlarm(const std::wstring& userName, const char* caller);

    // Attributes.

    static void do_modifyUserInfo(const SecurityToken& token, UserAccount& account, const longSeq& attributes,
                                  bool from4A, SMAuditObject& audit);
    /// The stored record with the requested attributes, if the caller may set each of them to that value.
    static SMUserInfo getUserUpdateInfo(const SecurityToken& token, const UserAccount& requested,
                                        const longSeq& attributes, const SMUserInfo& stored);
    /// Writes what a modification can change to the database, and to the cache once the caller's transaction, if any,
    /// commits; false when the database fails. The caller has held `ConfigMutex` for writing since it read the record.
    static bool updateUserInfo(const SMUserInfo& user);
    static void do_setPwdValidDays(const SecurityToken& token, const UserName& user, std::int16_t days,
                                   SMAuditObject& audit);
    /// For the service's own decisions: no token, no audit record. Takes `ConfigMutex`; throws SM_MIT_ERROR.
    static void do_setAccountValidity(const UserName& user, bool valid);
    /// The valid days of an account: 0, or enough for the minimum age and the warning of the expiry.
    static bool checkUserPwdMaxValidity(std::int16_t days, std::int16_t minDays);
    /// What a change of the accounts' validity stores beside them, a part of the caller's transaction: for a
    /// disabling, the end of their sessions. Gives the sessions whose rows it ended: one whose row the worker has not
    /// stored yet is not among them. Throws SM_DB_ERROR.
    static std::set<std::int32_t> storeValidityChange(const UserNameSeq& users, bool valid);
    /// Once that is committed: ends the sessions in memory, and announces the change. The caller's `PostedEnds`
    /// gathers the ends of the sessions that are not among `stored`, whose rows the worker has still to store.
    static void userAccountValidityChanged(const UserNameSeq& users, std::int32_t sessionID, bool valid,
                                           const std::set<std::int32_t>& stored);
    static void userInactiveTimeChanged(const UserNameSeq& users, std::int32_t sessionID, std::int32_t minutes);

    static void do_batchModifyUserInfo(const SecurityToken& token, const UserNameSeq& users,
                                       const UserParaStrcSeq& parameters, longSeq& results, SMAuditObject& audit);
    /// Stores a batch and what goes with it, all or nothing, and gives the sessions whose rows it ended
    /// (`storeValidityChange`); nothing when the database fails. Throws SM_DB_ERROR as `storeValidityChange` does.
    static std::optional<std::set<std::int32_t>> storeBatch(const std::vector<SMUserInfo>& records,
                                                            const std::string& password, const SMUserInfo& values,
                                                            const longSeq& attributes);
    /// Caches and announces a batch that is stored.
    static void finishBatch(const std::vector<SMUserInfo>& records, const SMUserInfo& values, const longSeq& attributes,
                            std::int32_t sessionID, const std::set<std::int32_t>& storedEnds);

    /// An audit record's list of all attributes of a new account.
    static std::wstring getUserInfoLog(const UserAccount& account);
    /// An audit record's list of the attributes that a modification names, beside their `stored` values.
    static std::wstring getUserInfoLog(const UserAccount& account, const longSeq& attributes, const SMUserInfo& stored);
    static std::wstring getBatchUserInfoLog(const SMUserInfo& values, const longSeq& attributes);

    bool do_enableAdminAccount(const SecurityToken& token, const PasswordString& password, std::uint64_t& triesLeft,
                               std::uint64_t& lockedSeconds, AutoWriteLog& log);
    void countWrongAdminPassword(std::int64_t now);
    void forgetWrongAdminPasswords();

    std::mutex m_modPwdMutex;
    std::map<std::wstring, ModPwdInfo> m_modPwdInfo;

    // Wrong passwords given to `enableAdminAccount`, under `ConfigMutex`.
    int m_adminPwdTryTimes = 0;
    std::map<int, std::int64_t> m_adminPwdTryRecords; ///< The time of each, by its number.
    std::int64_t m_lockTime = 0;                      ///< 0 while the operation is open.
};

struct UserManagerSingleton : preinit_Singleton<UserManagerImpl> {};

} // namespace Nerbsm
