#pragma once

// Steps of stories about user groups and their rights. `by` is the token of whoever does it.

#include "support/Classes.h"
#include "support/Service.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm::Testing {

inline const UserGroupManagerImpl& userGroups()
{
    return *UserGroupManagerSingleton::instance();
}

inline UserGroupInfo groupInfo(const std::wstring& name, SM_USERGROUP_TYPE type = NORMAL_GROUP)
{
    return {{name.c_str(), 0, type, L""}, kUnlimitedSessions};
}

inline UserGroupName groupByID(std::int32_t id)
{
    return {L"", id, NORMAL_GROUP, L""};
}

/// Gives the group's id.
inline std::int32_t createGroup(const SecurityToken& by, const std::wstring& name,
                                SM_USERGROUP_TYPE type = NORMAL_GROUP)
{
    return userGroups().createUserGroup(by, groupInfo(name, type));
}

inline std::int32_t idOfGroup(const std::wstring& name)
{
    return SMManagerBase::getSMObjectID(SMClass::kUserGroup, name);
}

inline void addMembers(const SecurityToken& by, std::int32_t groupID, const std::vector<std::wstring>& users)
{
    userGroups().allocateUsers(by, groupID, toSequence<UserNameSeq>(users, userNamed), {});
}

inline void removeMembers(const SecurityToken& by, std::int32_t groupID, const std::vector<std::wstring>& users)
{
    userGroups().allocateUsers(by, groupID, {}, toSequence<UserNameSeq>(users, userNamed));
}

/// One access record for each request.
inline AccessRecordSeq recordsFor(const std::vector<AccessInfo>& accesses)
{
    return toSequence<AccessRecordSeq>(accesses, [](const AccessInfo& access) {
        const std::int32_t id = idOfAccess(access.so.className.in(), access.accessName.in(), access.so.classType);
        return AccessRecord{access.so.oid, toSequence<longSeq>({id})};
    });
}

inline void grant(const SecurityToken& by, std::int32_t groupID, const AccessInfo& access)
{
    userGroups().addGroupAccess(by, groupID, recordsFor({access}), {});
}

inline void revoke(const SecurityToken& by, std::int32_t groupID, const AccessInfo& access)
{
    userGroups().delGroupAccess(by, groupID, recordsFor({access}), {});
}

inline AccessPolicySeq policiesOn(const std::wstring& className, const std::vector<std::wstring>& accesses)
{
    return toSequence<AccessPolicySeq>(accesses, [&](const std::wstring& access) {
        return AccessPolicy{SO_MO, className.c_str(), access.c_str()};
    });
}

/// The right to the operations of the security management itself.
inline AccessInfo manageSecurity()
{
    return request(L"SecurityApplication", "SecurityApplication", L"Manage_Security", SO_APP);
}

/// An SSA group whose members may run those operations, on what the group manages.
inline std::int32_t createSSAGroup(const SecurityToken& by, const std::wstring& name)
{
    const std::int32_t id = createGroup(by, name, SSA_GROUP);
    grant(by, id, manageSecurity());
    return id;
}

} // namespace Nerbsm::Testing
