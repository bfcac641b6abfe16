// Creating, changing and deleting users.

#include <algorithm>

#include "db/engine/EngineSteps.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"

namespace Nerbsm {

using namespace Engine;
using Nerb::Sql::Bytes;

namespace {

const char* firstDuration(const StringSeq& loginDurations)
{
    return loginDurations.length() > 0 ? loginDurations[0].in() : kDefaultLoginDuration;
}

/// What a creation brings beside the user's record.
struct NewAccount {
    ID userID;
    Bytes password;
    const StringSeq& loginDurations;
    const std::wstring& privateGroupName;
    const IdlBinary& ldapPassword;
    bool singleSignOn;
};

/// Gives the id of the user's private group.
ID insertUser(Db& db, const SMUserInfo& user, const NewAccount& account)
{
    db.execute(
        "insert into tbl_SMUser (UserID, UserName, UserFullName, nerb_description, nerb_usertype, "
        "nerb_accountvalidity, nerb_passwordexpirydate, nerb_password, nerb_passwordstatus, "
        "nerb_accountinvaliddate, nerb_latestlogindate, nerb_ignoreloginduration, nerb_pwdvaliddays, "
        "nerb_loginduration, nerb_minvaliddays, nerb_lastloginterminal, nerb_lastlogoutdate, "
        "nerb_usinguserinactivepolicy, nerb_userunactivepolicy, nerb_usernologindays, nerb_maxloginnum, "
        "nerb_userinactivetime, IndexID) "
        "values (:1, :2, :3, :4, :5, :6, :7, :8, :9, :10, :11, :12, :13, :14, :15, '', :16, :17, :18, :19, :20, "
        ":21, 0)",
        account.userID, user.userName, user.fullName, user.description, user.userType, user.accountValidity,
        user.passwordChangeDay, account.password, user.passwordStatus, user.accountInvalidDate, user.latestLoginDate,
        user.igFlag, user.pwdValidDays, firstDuration(account.loginDurations), user.minValidDays, user.lastLogoutDate,
        user.usingUserInactivePolicy, user.noLoginPolicy, user.loginMaxInterval, user.maxLoginNum,
        user.userInactiveTime);
    createLdapUser(db, account.userID, user.userName, account.ldapPassword, account.singleSignOn);
    UpdateHistoryPwd(db, account.userID, account.password, HistoryLimit{}, user.lastPwdChangeTime);
    return CreateUserPrivateGroupRel(db, account.userID, account.privateGroupName);
}

Bytes passwordOfNewUser(const SMUserInfo& user)
{
    if (user.userType == REMOTE_USER && SMGlobalInfo::isRemoteLoginMode() &&
        !SMGlobalInfo::getIsRecordRemoteUserPwdFlag()) {
        SM_TRACE(Progress, "SMDBEngine::CreateUser>>>not restore pwd for remote user when isRecordRemoteUserPwd is NO");
        return {};
    }
    return storedPassword(user.password, SMGlobalInfo::getSupportTovinAgent());
}

/// The "set" list that copies the named attributes from the staging table; empty when they name no column.
std::string batchAssignments(const longSeq& attributes)
{
    static constexpr std::pair<std::int32_t, const char*> kColumns[] = {
        {UserAttribute::kLoginDurations, "nerb_loginduration"},
        {UserAttribute::kAccountValidity, "nerb_accountvalidity"},
        {UserAttribute::kPwdStatus, "nerb_passwordstatus"},
        {UserAttribute::kIgFlag, "nerb_ignoreloginduration"},
        {UserAttribute::kPwdValidDays, "nerb_pwdvaliddays"},
        {UserAttribute::kUserInactiveTime, "nerb_userinactivetime"},
        {UserAttribute::kPassword, "nerb_password"},
        {UserAttribute::kPassword, "nerb_passwordexpirydate"},
    };
    const auto named = toVector(attributes);
    std::string assignments;
    for (const auto& [attribute, column] : kColumns) {
        if (std::ranges::count(named, attribute) > 0) {
            assignments.append(assignments.empty() ? "" : ", ").append(column).append(" = b.").append(column);
        }
    }
    return assignments;
}

void stageUsers(Db& db, const std::vector<SMUserInfo>& users)
{
    const auto today = static_cast<std::int32_t>(makeDayBeginTime());
    stage(db, "tbl_SMUser_tmp", users, [&](const SMUserInfo& user) {
        return Nerb::Sql::arguments(user.userID, user.accountValidity, storedPassword(user.password),
                                    user.passwordStatus, user.igFlag, user.pwdValidDays,
                                    formatLoginDuration(user.loginDuration), user.userInactiveTime, today);
    });
}

void recordBatchPassword(Db& db, const std::vector<SMUserInfo>& users, const std::string& ldapPassword)
{
    const SMPolicyCacheMgr& policies = *SMPolicyCacheMgrSingleton::instance();
    UpdateHistoryPwdBulk(db, users, {policies.getPasswordHistoryLen(), policies.getPwdHisMonth()});
    if (SMGlobalInfo::getLDAPServerSupportSSOFlag()) {
        db.execute("update tbl_LdapUser set nerb_password = :1 where UserID in (select UserID from tbl_SMUser_tmp)",
                   bytesOf(ldapPassword));
    }
}

} // namespace

EngineStatus SMDBEngine::CreateUser(SMUserInfo* user, const StringSeq& loginDurations,
                                    const std::wstring& privateGroupName, ID& privateGroupID,
                                    const IdlBinary& ldapPassword, bool singleSignOn)
{
    if (user == nullptr) {
        return STATUS_OK;
    }
    const NewAccount account{newRowID(),  passwordOfNewUser(*user), loginDurations, privateGroupName, ldapPassword,
                             singleSignOn};
    ID groupID = 0;
    const EngineStatus status =
        runAtomically("SMDBEngine::CreateUser", [&](Db& db) { groupID = insertUser(db, *user, account); });
    if (status == STATUS_OK) {
        user->userID = account.userID;
        privateGroupID = groupID;
        SM_TRACE(Progress, "SMDBEngine::CreateUser>>return new user id :%ld", account.userID);
    }
    return status;
}

EngineStatus SMDBEngine::SSACreateUser(const SMUserInfo* user, const StringSeq& loginDurations,
                                       const std::wstring& privateGroupName, ID& privateGroupID,
                                       const std::vector<DBContentOfAccess>& grants, const IdlBinary& ldapPassword,
                                       bool singleSignOn)
{
    if (user == nullptr) {
        return STATUS_OK;
    }
    const NewAccount account{user->userID, passwordOfNewUser(*user), loginDurations, privateGroupName, ldapPassword,
                             singleSignOn};
    ID groupID = 0;
    const EngineStatus status = runAtomically("SMDBEngine::SSACreateUser", [&](Db& db) {
        insertGrants(db, grants);
        groupID = insertUser(db, *user, account);
    });
    if (status == STATUS_OK) {
        privateGroupID = groupID;
        SM_TRACE(Progress, "SMDBEngine::SSACreateUser>>return new user id :%ld", account.userID);
    }
    return status;
}

EngineStatus SMDBEngine::DelUser(const IDs& userIDs, const std::vector<std::wstring>& userNames,
                                 const IDs& privateGroupIDs)
{
    SM_TRACE(Progress, "SMDBEngine::DelUser>> userIDs.size() = %d", userIDs.size());
    if (userIDs.empty()) {
        return STATUS_OK;
    }
    return runAtomically("SMDBEngine::DelUser", [&](Db& db) {
        deleteGrantsOfAndOn(db, privateGroupIDs, userIDs);
        deleteGroups(db, privateGroupIDs);
        for (const char* table :
             {"tbl_SMGroupUserMap", "tbl_SMUserNEUserMap", "tbl_SMUserHistoryRec", "tbl_SMPrivateGroupUserMap",
              "tbl_SMUserACLMap", "tbl_SessionTable", "tbl_SMUser", "tbl_LdapUser"}) {
            deleteBulk(db, table, "UserID", userIDs);
        }
        deleteBulk(db, "tbl_SMLoginRec", "nerb_userName", userNames);
    });
}

EngineStatus SMDBEngine::UpdateUserInfo(const std::wstring& name, const UserAccount& account,
                                        std::int32_t accountInvalidDate, const StringSeq& loginDurations)
{
    return update("SMDBEngine::UpdateUserInfo", STATUS_UNKNOWN_USER,
                  "update tbl_SMUser set UserFullName = :1, nerb_description = :2, nerb_accountvalidity = :3, "
                  "nerb_accountinvaliddate = :4, nerb_passwordstatus = :5, nerb_ignoreloginduration = :6, "
                  "nerb_loginduration = :7, nerb_pwdvaliddays = :8, nerb_minvaliddays = :9, "
                  "nerb_usinguserinactivepolicy = :10, nerb_userunactivepolicy = :11, nerb_usernologindays = :12, "
                  "nerb_maxloginnum = :13, nerb_userinactivetime = :14 where UserName = :15",
                  account.fullName.in(), account.description.in(), account.accountValidity, accountInvalidDate,
                  account.pwdStatus, account.igFlag, firstDuration(loginDurations), account.pwdValidDays,
                  account.minValidDays, account.usingUserInactivePolicy, account.noLoginPolicy,
                  account.loginMaxInterval, account.maxLoginNum, account.userInactiveTime, name);
}

EngineStatus SMDBEngine::UpdateUserInfo(const std::wstring& name, const std::wstring& description,
                                        const std::wstring& fullName)
{
    return update("SMDBEngine::UpdateUserInfo", STATUS_UNKNOWN_USER,
                  "update tbl_SMUser set nerb_description=:1, UserFullName=:2 where UserName=:3", description, fullName,
                  name);
}

EngineStatus SMDBEngine::BatchUpdateUserInfo(const std::vector<SMUserInfo>& users, const std::string& ldapPassword,
                                             const longSeq& attributes)
{
    if (users.empty()) {
        SM_TRACE(Progress, "SMDBEngine::BatchUpdateUserInfo>>No user to be Updated");
        return STATUS_OK;
    }
    const EngineStatus status = runAtomically("SMDBEngine::BatchUpdateUserInfo", [&](Db& db) {
        SM_TRACE(Progress, "BatchUpdateUserInfo>> insert size %d", users.size());
        stageUsers(db, users);
        if (const std::string assignments = batchAssignments(attributes); !assignments.empty()) {
            SM_TRACE(Progress, "SMDBEngine::BatchUpdateUserInfo>> start tbl_SMUser Updation.");
            db.execute("update tbl_SMUser set " + assignments +
                       " from tbl_SMUser_tmp b where tbl_SMUser.UserID = b.UserID");
            SM_TRACE(Progress, "SMDBEngine::BatchUpdateUserInfo>>tbl_SMUser Updation Successful");
        }
        if (!ldapPassword.empty()) {
            recordBatchPassword(db, users, ldapPassword);
        }
        // The staged passwords must not outlive their accounts.
        db.execute("delete from tbl_SMUser_tmp");
    });
    if (status == STATUS_OK) {
        SM_TRACE(Progress, "SMDBEngine::BatchUpdateUserInfo>>DB Updation Successful");
    }
    return status;
}

EngineStatus SMDBEngine::SetAccValidDate(const std::wstring& name, bool valid, std::int32_t accountInvalidDate)
{
    return update("SMDBEngine::SetAccValidDate", STATUS_UNKNOWN_USER,
                  "update tbl_SMUser set nerb_accountvalidity = :1, nerb_accountinvaliddate = :2 where UserName = :3",
                  valid, accountInvalidDate, name);
}

EngineStatus SMDBEngine::UpdateLoginDateTerm(const std::wstring& name, std::int32_t loginTime,
                                             const std::string& terminal)
{
    return update("SMDBEngine::UpdateLoginDateTerm", STATUS_UNKNOWN_USER,
                  "update tbl_SMUser set nerb_latestlogindate = :1, nerb_lastloginterminal = :2 where UserName = :3",
                  loginTime, terminal, name);
}

EngineStatus SMDBEngine::UpdateUserLogOutDate(const std::wstring& name, std::int32_t logoutTime)
{
    return update("SMDBEngine::UpdateUserLogOutDate", STATUS_UNKNOWN_USER,
                  "update tbl_SMUser set nerb_lastlogoutdate = :1 where UserName = :2", logoutTime, name);
}

EngineStatus SMDBEngine::UpdateUserLogOutDate(const std::set<std::wstring>& names, std::int32_t logoutTime)
{
    if (names.empty()) {
        return STATUS_OK;
    }
    return execute("SMDBEngine::UpdateUserLogOutDate",
                   "update tbl_SMUser set nerb_lastlogoutdate = :1 where UserName in (:2)", logoutTime, names);
}

EngineStatus SMDBEngine::UpdateUserInactivePolicy(const std::wstring& name, std::int32_t minutes)
{
    return execute("SMDBEngine::UpdateUserInactivePolicy",
                   "update tbl_SMUser set nerb_userinactivetime = :1 where UserName = :2", minutes, name);
}

} // namespace Nerbsm
