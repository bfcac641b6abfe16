/*
 * Announces changed group rights and changed objects to the event manager. Group IDs are resolved
 * through SMRelCacheMgr into group names and member users, which are packed into sequences and
 * sent as the event's data. A group without a name in that cache is left out of the group records,
 * yet its ID still takes part in the user lookup. Domain and object changes also advance the time
 * stamps of the member users, before the event is sent; access updates do not.
 */
#include "domain/sets/SetEvents.h"

#include <ranges>
#include <set>

#include "framework/events/SMEventManager.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"

namespace Nerbsm {

namespace {

using Users = std::map<std::int32_t, std::wstring>;

// The map runs from ID to name while getUserStruct takes the name first, hence the swapped
// arguments.
UserNameSeq recordsOf(const Users& users)
{
    return toSequence<UserNameSeq>(users,
                                   [](const auto& user) { return EUser::getUserStruct(user.second, user.first); });
}

// The result is keyed by user ID, so a user who belongs to several of the groups appears once.
Users usersOf(const std::set<std::int32_t>& groupIDs)
{
    return SMRelCacheMgr::instance()->getUsersByuserGroupIDs({groupIDs.begin(), groupIDs.end()});
}

UserGroupNameSeq knownGroupsOf(const std::set<std::int32_t>& groupIDs)
{
    UserGroupNameSeq groups;
    for (const std::int32_t groupID : groupIDs) {
        const std::wstring name = SMRelCacheMgr::instance()->getNameByID(SMClass::kUserGroup, groupID);
        // An empty name means that the cache has none for this group. The result can therefore be
        // shorter than the input, or empty.
        if (!name.empty()) {
            append(groups, EUserGroup::getUserGroupStruct(name, groupID, L""));
        }
    }
    return groups;
}

void advanceTimeStamps(const Users& users)
{
    for (const auto& [userID, name] : users) {
        SMRelCacheMgr::instance()->setUserTimeStamp(userID);
    }
}

// Names are matched to objects by index and may run short: with three OIDs and one name, the last
// two objects get an empty name. Surplus names are ignored.
SOSeq objectsOf(const std::vector<std::string>& oids, const std::vector<std::wstring>& names)
{
    SOSeq objects;
    for (std::size_t i = 0; i < oids.size(); ++i) {
        append(objects, SecurityObject{SO_MO, i < names.size() ? names[i].c_str() : L"", 0, oids[i].c_str()});
    }
    return objects;
}

} // namespace

void sendAccUpdateAndMOUptateEvent(const std::list<std::int32_t>& groupIDs, std::int32_t sessionID,
                                   const std::wstring& operation, bool managedRight)
{
    if (groupIDs.empty()) {
        SM_TRACE(Progress, "DomainManagerImpl::sendAccUpdateAndMOUptateEvent>>groupIDs is NULL");
        return;
    }
    // The set drops repeated IDs, so {5, 5, 8} is announced as {5, 8}.
    const std::set groups(groupIDs.begin(), groupIDs.end());
    // A change of managed rights leads to two events, the domain change first and then the access
    // update that is sent in either case.
    if (managedRight) {
        sendDomainChangeEvent(groups, operation, sessionID);
    }
    sendAccessUpdateEvent(groups, operation, sessionID);
}

void sendDomainChangeEvent(const std::set<std::int32_t>& groupIDs, const std::wstring& operation,
                           std::int32_t sessionID)
{
    if (groupIDs.empty()) {
        SM_TRACE(Progress, "DomainManagerImpl::sendDomainChangeEvent>>groupIDs is NULL");
        return;
    }
    const Users users = usersOf(groupIDs);
    // The two middle members stay empty: this event tells which users and groups are concerned,
    // without listing anything there.
    const ManagedSOUpdate update{recordsOf(users), {}, {}, knownGroupsOf(groupIDs)};
    SM_TRACE(Progress, "DomainManagerImpl::sendDomainChangeEvent>>actual group length is %d", update.groups.length());
    advanceTimeStamps(users);
    SMEventManagerSingleton::instance()->sendProductEvent(SMEvent::kManagedObjectsChanged, operation, L"",
                                                          L"ManagedAccessRight Update", update, sessionID);
}

void sendAccessUpdateEvent(const std::set<std::int32_t>& groupIDs, const std::wstring& operation,
                           std::int32_t sessionID)
{
    if (groupIDs.empty()) {
        SM_TRACE(Progress, "DomainManagerImpl::sendAccessUpdateEvent>>groupIDs is NULL");
        return;
    }
    const UserGroupNameSeq groups = knownGroupsOf(groupIDs);
    SM_TRACE(Progress, "DomainManagerImpl::sendAccessUpdateEvent>>actual group length is %d", groups.length());
    // Each ID is followed by a comma, the last one included, so groups 3 and 7 give "3,7,".
    std::wstring idList;
    for (const UserGroupName& group : groups) {
        idList += std::to_wstring(group.id) + L",";
    }
    // Users are looked up from all the given IDs, not from the named groups alone, so members of a
    // nameless group are still reported.
    SMEventManagerSingleton::instance()->sendProductEvent(SMEvent::kUserRightsChanged, operation, idList, L"",
                                                          recordsOf(usersOf(groupIDs)), sessionID);
}

void sendSOChangeEvent(SOChange change, const std::map<std::int32_t, std::int16_t>& groups,
                       const std::vector<std::string>& oids, const std::vector<std::wstring>& names,
                       const std::vector<std::int32_t>& ssaGroupIDs, std::int32_t additionalUserID, bool forced)
{
    // An event without groups still goes out if it is forced or if there is an additional user; 0
    // stands for no such user.
    if (!forced && groups.empty() && additionalUserID == 0) {
        SM_TRACE(Progress, "DomainManagerImpl::sendSOChangeEvent>>groupIDs is NULL and adtUser is zero");
        return;
    }
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    // Value-initialised, so the list for the opposite change stays empty and only the one chosen
    // by `change` is filled.
    ManagedSOUpdateAppend update{};
    (change == SOChange::Added ? update.addedSOs : update.removedSOs) = objectsOf(oids, names);

    std::vector<std::int32_t> groupIDs;
    for (const auto& [groupID, flag] : groups) {
        // Stored before the name is tested, so that a nameless group still contributes its users
        // below.
        groupIDs.push_back(groupID);
        if (const std::wstring name = cache.getNameByID(SMClass::kUserGroup, groupID); !name.empty()) {
            append(update.groups, UserGroupNameIntoDB{name.c_str(), groupID, NORMAL_GROUP, L"", flag});
        }
    }

    const Users users = cache.getUsersByuserGroupIDs(groupIDs);
    advanceTimeStamps(users);
    update.users = recordsOf(users);
    // Someone who is already a member of one of the groups has a record by now and must not get a
    // second one. The time stamps were advanced for the group members only.
    if (additionalUserID != 0 && !users.contains(additionalUserID)) {
        append(update.users,
               EUser::getUserStruct(cache.getNameByID(SMClass::kUser, additionalUserID), additionalUserID));
    }

    const auto type = change == SOChange::Added ? SMEvent::kSecurityObjectsAdded : SMEvent::kSecurityObjectsRemoved;
    SMEventManagerSingleton::instance()->sendEventBase(type, L"", L"", L"", ssaInfoOf(ssaGroupIDs), toAny(update), 0);
}

// Carries bare IDs with empty names and asks no cache, so every given group is kept, in the given
// order and with any repeats.
CORBA::Any ssaInfoOf(const std::vector<std::int32_t>& groupIDs)
{
    return toAny(toSequence<UserGroupNameSeq>(groupIDs, [](std::int32_t groupID) {
        return UserGroupName{L"", groupID, NORMAL_GROUP, L""};
    }));
}

} // namespace Nerbsm
