#pragma once

// Steps that make users and put them into groups. `by` is the token of whoever does it.

#include "support/Service.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm::Testing {

inline UserManagerImpl& users()
{
    return *UserManagerSingleton::instance();
}

/// A valid local account that follows the system's policies and may have any number of sessions.
inline UserAccount accountOf(const std::wstring& name)
{
    UserAccount account{};
    account.userName = userNamed(name);
    account.userType = INTERNAL_USER;
    account.accountValidity = true;
    account.pwdValidDays = 1000;
    account.noLoginPolicy = 1;
    account.maxLoginNum = kUnlimitedSessions;
    return account;
}

/// Gives the user's id.
inline std::int32_t createUser(const SecurityToken& by, const UserAccount& account,
                               std::string_view password = kPassword)
{
    std::int32_t privateGroupID = 0;
    return users().createUser(by, account, sent(password), privateGroupID);
}

inline std::int32_t createUser(const SecurityToken& by, const std::wstring& name)
{
    return createUser(by, accountOf(name));
}

inline std::int32_t userID(const std::wstring& name)
{
    return users().getObjectID(SMClass::kUser, name);
}

inline void joinGroups(const SecurityToken& by, const std::wstring& user, const std::vector<std::wstring>& groups)
{
    users().allocateGroups(by, userID(user), toSequence<UserGroupNameSeq>(groups, groupNamed), {});
}

inline void leaveGroups(const SecurityToken& by, const std::wstring& user, const std::vector<std::wstring>& groups)
{
    users().allocateGroups(by, userID(user), {}, toSequence<UserGroupNameSeq>(groups, groupNamed));
}

/// Creates a user in the groups and gives his name: `login(userIn(admin(), L"alice", {L"SMManagers"}))`.
inline std::wstring userIn(const SecurityToken& by, const std::wstring& name,
                           const std::vector<std::wstring>& groups = {})
{
    createUser(by, name);
    joinGroups(by, name, groups);
    return name;
}

/// The stored account, read without a token.
inline UserAccount storedAccount(const std::wstring& name)
{
    UserAccount_var account;
    bool ignoreDurations = false;
    users().getAccountInfo({}, userNamed(name), false, ignoreDurations, account.out());
    return account.in();
}

} // namespace Nerbsm::Testing
