#pragma once

// Steps and checks for the stories about one account's password and attributes.

#include <fmt/format.h>

#include <functional>

#include "db/engine/SMDBEngine.h"
#include "framework/events/SMEventType.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/password/EPassword.h"
#include "runtime/Text.h"
#include "runtime/settings/LogResult.h"
#include "session/SessionManagerImpl.h"
#include "support/Users.h"

namespace Nerbsm::Testing {

/// These two pass the installed policies as successors of `kPassword` and of each other.
inline constexpr char kSecondPassword[] = "Brand-N3w-one";
inline constexpr char kThirdPassword[] = "Y3t-anoTher";

/// The login of an operator's client, which alone holds a session to a password that must be changed.
inline SecurityToken clientLogin(const std::wstring& user, std::string_view password = kPassword)
{
    UserAccount_var account;
    SecuritySession_var session;
    SystemMode mode{};
    std::int16_t ignored = 0;
    std::int32_t unused = 0;
    bool restricted = false;
    return own(SessionManagerSingleton::instance()->viewlogin(userNamed(user), sent(password), kTerminal, account.out(),
                                                              ignored, unused, session.out(), mode, restricted, unused,
                                                              kClientType, ignored, ignored, ignored));
}

inline bool logsIn(const std::wstring& user, std::string_view password = kPassword)
{
    return refusalOf([&] { logout(login(user, password)); }).empty();
}

inline void setPasswordPolicy(const char* name, std::int16_t value)
{
    SMPolicyCacheMgr& policies = *SMPolicyCacheMgrSingleton::instance();
    PolicyPair policy = policies.getSMPwdPolicy()[0];
    policy.name = name;
    policy.value = value;
    ASSERT_TRUE(policies.setSMPolicy(toSequence<PolicyPairSeq>({policy})));
}

inline SMUserInfo cachedUser(const std::wstring& name)
{
    const std::optional<SMUserInfo> user = SMManagerBase::getSMCacheMgr()->getUserCacheInfo(name);
    if (!user) {
        throw std::runtime_error("the cache holds no such user");
    }
    return *user;
}

/// Gives a user a type that `createUser` does not.
inline void setUserType(const std::wstring& name, UserType type)
{
    db()->execute("update tbl_SMUser set nerb_usertype = :1 where UserName = :2", static_cast<int>(type), name);
    SMManagerBase::getSMCacheMgr()->editUser(userID(name), [&](SMUserInfo& user) { user.userType = type; });
}

/// Everything of the record that an administrator can change.
inline std::string settingsOf(const SMUserInfo& u)
{
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}\n", narrow(u.userName),
                       narrow(u.fullName), narrow(u.description), u.accountValidity, u.accountInvalidDate,
                       EPassword::getBPassword(u.password), u.passwordStatus, u.passwordChangeDay, u.lastPwdChangeTime,
                       u.pwdValidDays, u.minValidDays, u.igFlag, formatLoginDuration(u.loginDuration),
                       u.usingUserInactivePolicy, u.noLoginPolicy, u.loginMaxInterval, u.maxLoginNum,
                       u.userInactiveTime);
}

/// All accounts as the database holds them. Fails the test where the cache disagrees.
inline std::string allAccounts()
{
    settle();
    std::string accounts;
    for (const auto& [id, cached] : SMManagerBase::getSMCacheMgr()->getAllUsersMap()) {
        SMUserInfo stored;
        EXPECT_EQ(SMDBEngine::GetUserInfo(stored, cached.userName), STATUS_OK);
        EXPECT_EQ(settingsOf(cached), settingsOf(stored));
        accounts += settingsOf(stored);
    }
    return accounts;
}

inline void expectCachedAccountsAreStored()
{
    allAccounts();
}

/// The parameters of the user-changed events, as "name=value".
inline std::vector<std::string> userChanges(EventRecorder& events)
{
    std::vector<std::string> changes;
    for (const auto& event : events.of(SMEvent::kUserChanged)) {
        const auto& params = event.payload<ChangeUserEventInfo>().params;
        changes.push_back(params.length() == 0 ? "" : fmt::format("{}={}", params[0].name.in(), params[0].value.in()));
    }
    return changes;
}

inline std::string lastAuditDetail()
{
    return lastAudit()["detail"];
}

struct RefusedChange {
    const char* what;
    std::function<void()> work;
    const char* exception;
    /// Nothing for a call that leaves no audit record.
    std::optional<LogResult> reason;
};

/// Each call throws its exception, is audited as a failure for its reason, and neither changes nor announces anything.
inline void expectRefused(const std::vector<RefusedChange>& cases)
{
    const std::string before = allAccounts();
    EventRecorder events;
    for (const RefusedChange& refused : cases) {
        SCOPED_TRACE(refused.what);
        const std::size_t records = auditRecords().size();
        EXPECT_EQ(refusalOf(refused.work), refused.exception);
        EXPECT_EQ(allAccounts(), before);
        EXPECT_EQ(auditRecords().size(), records + refused.reason.has_value());
        if (refused.reason) {
            EXPECT_EQ(lastAudit()["result"], 1);
            EXPECT_THAT(lastAuditDetail(), testing::HasSubstr(narrow(textOf(*refused.reason))));
        }
    }
    EXPECT_THAT(userChanges(events), testing::IsEmpty());
}

} // namespace Nerbsm::Testing
