#pragma once

// The small steps that the user-group manager's operations share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/UserRecords.h"
#include "framework/events/SMEventManager.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "idl/Security.h"
#include "runtime/settings/LogResult.h"

namespace Nerbsm::Groups {

inline constexpr std::size_t kMaxDescriptionLength = 100;

inline SMRelCacheMgr& relations()
{
    return *SMRelCacheMgr::instance();
}

inline SMEventManager& events()
{
    return *SMEventManagerSingleton::instance();
}

/// An existing group.
struct SettledGroup {
    std::int32_t id = 0;
    std::wstring name;
};

/// The group that the id names or, when that is 0, the name. Throws SM_UNKNOWN_GROUP.
SettledGroup settleGroup(const UserGroupName& group);

/// Throws SM_MIT_ERROR unless the step of the operation was stored.
void requireStored(bool stored, const char* operation);

/// The super group and the SM administrators' group, whose rights are fixed.
bool isAdministrative(const std::wstring& groupName);
/// Those two and the default groups, which keep their names and are never deleted.
bool isInnerGroup(const std::wstring& groupName);
bool isSSAGroup(std::int32_t groupID);

/// The ids of the caller's SSA groups; none unless he is an SSA operator.
std::vector<std::int32_t> ssaGroupsOfCaller(const SecurityToken& token);
/// The session number that a checked token carries, for events.
std::int32_t sessionIDOf(const SecurityToken& token);

/// A record in which only the id is set.
UserGroupName groupWithID(std::int32_t id);
UserGroupName toIDL(const SMUserGroupInfo& group);
/// The members of the groups and the owners of the private ones, by id.
UserNameSeq membersOf(const std::vector<std::int32_t>& groupIDs);
/// Tells the clients of these users that their rights have changed.
void advanceTimeStamps(const UserNameSeq& users);

/// The next event number, as events of changed rights carry it.
std::wstring nextEventNumber();

/// The audit text of a creation.
std::wstring describeNewGroup(const std::wstring& name, const std::wstring& description, std::int32_t maxSession);
/// The audit text of a change of rights: the group, or the owner of a private one, and the number of items.
std::wstring describeRightsChange(const std::wstring& groupName, bool add, std::size_t items);

inline LogResult itemsLabel(bool add)
{
    return add ? LogResult::ItemsAdded : LogResult::ItemsRemoved;
}

} // namespace Nerbsm::Groups
