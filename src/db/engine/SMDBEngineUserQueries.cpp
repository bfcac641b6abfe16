// Reading users.

#include "db/engine/EngineSteps.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/password/EPassword.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"

namespace Nerbsm {

using namespace Engine;

namespace {

/// A row of tbl_SMUser. The login duration stays a text, since its readers want different forms of it.
struct StoredUser {
    SMUserInfo user;
    std::string loginDuration;

    SMUserInfo parsed() &&
    {
        convLoginDuration(loginDuration, user.loginDuration);
        return std::move(user);
    }
};

template <class... Args>
std::vector<StoredUser> readUsers(Db& db, const std::string& condition = {}, const Args&... args)
{
    const auto rows = db.query(
        "select UserID, UserName, UserFullName, nerb_description, nerb_usertype, "
        "nerb_accountvalidity, nerb_passwordexpirydate, nerb_password, nerb_passwordstatus, "
        "nerb_accountinvaliddate, nerb_latestlogindate, nerb_ignoreloginduration, "
        "nerb_pwdvaliddays, nerb_minvaliddays, nerb_loginduration, nerb_lastloginterminal, "
        "nerb_lastlogoutdate, nerb_usinguserinactivepolicy, nerb_userunactivepolicy, "
        "nerb_usernologindays, nerb_maxloginnum, nerb_userinactivetime from tbl_SMUser " +
            condition + " order by UserID",
        args...);
    std::vector<StoredUser> users(rows.size());
    for (std::size_t i = 0; i < users.size(); ++i) {
        auto& [user, loginDuration] = users[i];
        std::string password;
        rows[i].into(user.userID, user.userName, user.fullName, user.description, user.userType, user.accountValidity,
                     user.passwordChangeDay, password, user.passwordStatus, user.accountInvalidDate,
                     user.latestLoginDate, user.igFlag, user.pwdValidDays, user.minValidDays, loginDuration,
                     user.lastLoginTerminal, user.lastLogoutDate, user.usingUserInactivePolicy, user.noLoginPolicy,
                     user.loginMaxInterval, user.maxLoginNum, user.userInactiveTime);
        user.password = EPassword::getIPassword(password);
    }
    return users;
}

UserAccount toAccount(const StoredUser& stored)
{
    const SMUserInfo& user = stored.user;
    const SMPolicyCacheMgr& policies = *SMPolicyCacheMgrSingleton::instance();

    UserAccount account{};
    account.userID = user.userID;
    account.userName = EUser::getUserStruct(user.userName, user.userID);
    account.fullName = user.fullName.c_str();
    account.description = user.description.c_str();
    account.userType = user.userType;
    account.accountValidity = user.accountValidity;
    account.pwdStatus = user.passwordStatus;
    account.igFlag = user.igFlag;
    account.latestLoginDate = user.latestLoginDate;
    account.lastLoginTerminal = user.lastLoginTerminal.substr(0, user.lastLoginTerminal.find(':')).c_str();
    account.pwdBaseTime = user.passwordChangeDay;
    account.minValidDays = user.minValidDays;
    account.pwdMinChangeTime = policies.getPwdValidDay(user.passwordChangeDay, user.minValidDays, true);
    account.pwdValidDays = user.pwdValidDays;
    account.pwdExpireTime = policies.getPwdValidDay(user.passwordChangeDay, user.pwdValidDays, false);
    account.usingUserInactivePolicy = user.usingUserInactivePolicy;
    account.noLoginPolicy = user.noLoginPolicy;
    account.loginMaxInterval = user.loginMaxInterval;
    account.maxLoginNum = user.maxLoginNum;
    account.userInactiveTime = user.userInactiveTime;

    LoginDuration duration{};
    getSingleDurations(stored.loginDuration, duration);
    append(account.loginDurations, duration);
    return account;
}

} // namespace

EngineStatus SMDBEngine::GetUserInfo(SMUserInfo& user, const std::wstring& name)
{
    return run("SMDBEngine::GetUserInfo", [&](Db& db) {
        std::vector<StoredUser> found = readUsers(db, "where UserName = :1", name);
        if (found.empty()) {
            return STATUS_UNKNOWN_USER;
        }
        user = std::move(found.front()).parsed();
        user.lastPwdChangeTime =
            db.value<std::int32_t>("select modifyTime from tbl_SMUserHistoryRec where UserID = :1 and NumInUser = 1",
                                   user.userID)
                .value_or(0);
        return STATUS_OK;
    });
}

EngineStatus SMDBEngine::getAllUserCacheInfo(std::map<ID, SMUserInfo>& users)
{
    return run("SMDBEngine::getAllUserCacheInfo", [&](Db& db) {
        for (StoredUser& stored : readUsers(db)) {
            const ID userID = stored.user.userID;
            users.insert_or_assign(userID, std::move(stored).parsed());
        }
    });
}

EngineStatus SMDBEngine::getAllUserInfo(UserAccountSeq& accounts)
{
    return run("SMDBEngine::getAllUserInfo",
               [&](Db& db) { accounts = toSequence<UserAccountSeq>(readUsers(db), toAccount); });
}

EngineStatus SMDBEngine::GetAllUserSimpleInfo(std::vector<SMSimpleUserInfo>& users)
{
    return run("SMDBEngine::GetAllUserSimpleInfo", [&](Db& db) {
        for (const auto row : db.query("select UserID, UserName, nerb_accountvalidity, nerb_accountinvaliddate, "
                                       "nerb_latestlogindate, nerb_usinguserinactivepolicy, nerb_userunactivepolicy, "
                                       "nerb_usernologindays, nerb_usertype from tbl_SMUser order by UserID")) {
            SMSimpleUserInfo& user = users.emplace_back();
            row.into(user.userID, user.userName, user.accountValidity, user.accountInvalidDate, user.latestLoginDate,
                     user.usingUserInactivePolicy, user.noLoginPolicy, user.loginMaxInterval, user.userType);
        }
    });
}

EngineStatus SMDBEngine::getUserType(const std::wstring& name, int& userType)
{
    return readValue("SMDBEngine::getUserType", userType, "select nerb_usertype from tbl_SMUser where UserName=:1",
                     name);
}

} // namespace Nerbsm
