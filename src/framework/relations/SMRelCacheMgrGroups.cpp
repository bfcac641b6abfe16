// Who belongs to which group, and what kind of group that is.

#include <algorithm>

#include "framework/SMManagerBase.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "session/SessionCenter.h"

namespace Nerbsm {

namespace {

using enum SMRelationType;

std::size_t indexOf(SMRelationType type)
{
    return static_cast<std::size_t>(type);
}

SMRelationType reverseOf(SMRelationType type)
{
    constexpr SMRelationType kReverse[] = {GroupToUser, UserToGroup, PrivateGroupToUser, UserToPrivateGroup};
    return kReverse[indexOf(type)];
}

std::string_view sourceClassOf(SMRelationType type)
{
    return type == UserToGroup || type == UserToPrivateGroup ? SMClass::kUser : SMClass::kUserGroup;
}

std::string_view targetClassOf(SMRelationType type)
{
    return sourceClassOf(reverseOf(type));
}

bool administers(SM_USERGROUP_TYPE type)
{
    return type == SM_ADMIN_GROUP || type == SSA_GROUP;
}

} // namespace

void SMRelCacheMgr::addRelations(const std::vector<SMRelation>& relations)
{
    const WriteGuard guard(m_smRelMutex);
    for (const SMRelation& relation : relations) {
        const auto [source, target] = idsOf(relation);
        if (isValidID(source) && isValidID(target)) {
            m_relations[indexOf(relation.type)][source].insert(target);
        }
    }
}

void SMRelCacheMgr::removeRelations(const std::vector<SMRelation>& relations)
{
    const WriteGuard guard(m_smRelMutex);
    for (const SMRelation& relation : relations) {
        const auto [source, target] = idsOf(relation);
        unrelate(relation.type, source, target);
    }
}

void SMRelCacheMgr::unrelate(SMRelationType type, std::int32_t sourceID, std::int32_t targetID)
{
    RelationMap& relations = m_relations[indexOf(type)];
    const auto entry = relations.find(sourceID);
    if (entry != relations.end() && entry->second.erase(targetID) != 0 && entry->second.empty()) {
        relations.erase(entry);
    }
}

void SMRelCacheMgr::dropRelations(SMRelationType type, std::int32_t sourceID)
{
    for (const std::int32_t targetID : targetsOf(type, sourceID)) {
        unrelate(reverseOf(type), targetID, sourceID);
    }
    m_relations[indexOf(type)].erase(sourceID);
}

std::pair<std::int32_t, std::int32_t> SMRelCacheMgr::idsOf(const SMRelation& relation) const
{
    return {getIDByName_i(sourceClassOf(relation.type), relation.source),
            getIDByName_i(targetClassOf(relation.type), relation.target)};
}

const SMRelCacheMgr::IDSet& SMRelCacheMgr::targetsOf(SMRelationType type, std::int32_t sourceID) const
{
    static const IDSet kNone;
    const RelationMap& relations = m_relations[indexOf(type)];
    const auto entry = relations.find(sourceID);
    return entry == relations.end() ? kNone : entry->second;
}

const SMRelCacheMgr::IDSet& SMRelCacheMgr::targetsOf(SMRelationType type, const std::wstring& source) const
{
    return targetsOf(type, getIDByName_i(sourceClassOf(type), source));
}

std::set<std::int32_t> SMRelCacheMgr::getRelatedIDsBySrc(SMRelationType type, const std::wstring& source) const
{
    const ReadGuard guard(m_smRelMutex);
    return targetsOf(type, source);
}

std::vector<std::wstring> SMRelCacheMgr::getRelations(SMRelationType type, const std::wstring& source) const
{
    const ReadGuard guard(m_smRelMutex);
    auto names = toVector(targetsOf(type, source), [&](auto id) { return getNameByID_i(targetClassOf(type), id); });
    std::erase(names, L"");
    return names;
}

bool SMRelCacheMgr::doesRelationExist(const SMRelation& relation) const
{
    const ReadGuard guard(m_smRelMutex);
    const auto [source, target] = idsOf(relation);
    return targetsOf(relation.type, source).contains(target);
}

bool SMRelCacheMgr::isUserUnderGroup(const std::wstring& user, const std::wstring& group) const
{
    return doesRelationExist({UserToGroup, user, group});
}

std::vector<std::wstring> SMRelCacheMgr::getAllUserGroupsByUser(const std::wstring& user) const
{
    return getRelations(UserToGroup, user);
}

std::vector<std::wstring> SMRelCacheMgr::getAllGroupsByUserForLogin(const std::wstring& user) const
{
    const ReadGuard guard(m_smRelMutex);
    return toVector(getGroupIDsByUser(user), [this](auto id) { return getNameByID_i(SMClass::kUserGroup, id); });
}

std::vector<std::int32_t> SMRelCacheMgr::getGroupIDsByUser(const std::wstring& user) const
{
    const ReadGuard guard(m_smRelMutex);
    std::vector<std::int32_t> ids;
    for (const SMRelationType type : {UserToGroup, UserToPrivateGroup}) {
        std::ranges::copy_if(targetsOf(type, user), std::back_inserter(ids),
                             [this](std::int32_t id) { return m_objects.groups.contains(id); });
    }
    return ids;
}

std::vector<std::wstring> SMRelCacheMgr::getAllUsersByUserGroup(const std::wstring& group) const
{
    return getRelations(GroupToUser, group);
}

std::wstring SMRelCacheMgr::getUserByPrivateUserGroup(const std::wstring& group) const
{
    const std::vector<std::wstring> owners = getRelations(PrivateGroupToUser, group);
    return owners.size() == 1 ? owners.front() : L"";
}

std::map<std::int32_t, std::wstring> SMRelCacheMgr::getUsersByuserGroupIDs(
    const std::vector<std::int32_t>& groupIDs) const
{
    const ReadGuard guard(m_smRelMutex);
    std::map<std::int32_t, std::wstring> users;
    const auto add = [&](std::int32_t userID) {
        if (const auto user = m_objects.users.find(userID); user != m_objects.users.end()) {
            users.emplace(userID, user->second.userName);
        }
    };
    for (const std::int32_t groupID : groupIDs) {
        if (!m_objects.groups.contains(groupID)) {
            SM_TRACE(Warning, "SMRelCacheMgr::getUsersByuserGroupIDs>>UserGroup ID %d error", groupID);
        } else if (const IDSet& owners = targetsOf(PrivateGroupToUser, groupID); owners.empty()) {
            SM_TRACE(Progress, "SMRelCacheMgr::getUsersByuserGroupIDs>>UserGroup ID %d is not privateGroup", groupID);
            std::ranges::for_each(targetsOf(GroupToUser, groupID), add);
        } else {
            SM_TRACE(Progress, "SMRelCacheMgr::getUsersByuserGroupIDs>>UserGroup ID %d is privateGroup", groupID);
            add(*owners.begin());
        }
    }
    return users;
}

std::wstring SMRelCacheMgr::getUserNameByToken(std::string_view token)
{
    const std::optional<Session> session = SessionCenterSingleton::instance()->findSessionByToken(token);
    if (!session) {
        SM_TRACE(Warning, "SMRelCacheMgr::getUserNameByToken>>invalid token exception");
        throwInvalidToken();
    }
    return session->getUserName();
}

std::vector<std::int32_t> SMRelCacheMgr::getGroupsByToken(std::string_view token) const
{
    return getGroupIDsByUser(getUserNameByToken(token));
}

std::vector<std::int32_t> SMRelCacheMgr::getSSAGroupsByToken(std::string_view token) const
{
    return GetMyMngSSAGroups(getUserNameByToken(token));
}

bool SMRelCacheMgr::checkSMMangerOrSSAByToken(std::string_view token) const
{
    const std::wstring user = getUserNameByToken(token);
    const ReadGuard guard(m_smRelMutex);
    return std::ranges::any_of(targetsOf(UserToGroup, user), [this](auto id) { return administers(typeOf(id)); });
}

SM_USERGROUP_TYPE SMRelCacheMgr::typeOf(std::int32_t groupID) const
{
    const auto group = m_objects.groups.find(groupID);
    return group == m_objects.groups.end() ? NORMAL_GROUP : static_cast<SM_USERGROUP_TYPE>(group->second.groupType);
}

std::vector<std::int32_t> SMRelCacheMgr::idsOfGroups(const std::vector<std::wstring>& groups) const
{
    return toVector(groups, [this](const std::wstring& name) { return getIDByName_i(SMClass::kUserGroup, name); });
}

bool SMRelCacheMgr::isSMAdminGroup(std::int32_t groupID) const
{
    const ReadGuard guard(m_smRelMutex);
    return typeOf(groupID) == SM_ADMIN_GROUP;
}

bool SMRelCacheMgr::isSMAdminGroup(const std::vector<std::int32_t>& groupIDs) const
{
    const ReadGuard guard(m_smRelMutex);
    return std::ranges::any_of(groupIDs, [this](auto id) { return typeOf(id) == SM_ADMIN_GROUP; });
}

bool SMRelCacheMgr::isSMAdminGroup(const std::vector<std::wstring>& groups) const
{
    const ReadGuard guard(m_smRelMutex);
    return isSMAdminGroup(idsOfGroups(groups));
}

bool SMRelCacheMgr::isUserInSMAdminGroup(const std::wstring& user) const
{
    return isUserUnderGroup(user, SMGlobalInfo::getSMAdminGroupName());
}

SM_USERGROUP_TYPE SMRelCacheMgr::getGroupType(const std::vector<std::int32_t>& groupIDs) const
{
    const ReadGuard guard(m_smRelMutex);
    const auto first = std::ranges::find_if(groupIDs, [this](auto id) { return administers(typeOf(id)); });
    return first == groupIDs.end() ? NORMAL_GROUP : typeOf(*first);
}

SM_USERGROUP_TYPE SMRelCacheMgr::getGroupType(const std::vector<std::wstring>& groups) const
{
    const ReadGuard guard(m_smRelMutex);
    return getGroupType(idsOfGroups(groups));
}

SM_USERGROUP_TYPE SMRelCacheMgr::getGroupType(const std::wstring& group) const
{
    const ReadGuard guard(m_smRelMutex);
    return typeOf(getIDByName_i(SMClass::kUserGroup, group));
}

bool SMRelCacheMgr::isSSAConflict(const std::vector<std::wstring>& groups) const
{
    const ReadGuard guard(m_smRelMutex);
    const std::vector<std::int32_t> ids = idsOfGroups(groups);
    return isSMAdminGroup(ids) && std::ranges::any_of(ids, [this](auto id) { return typeOf(id) == SSA_GROUP; });
}

std::vector<std::int32_t> SMRelCacheMgr::GetMyMngSSAGroups(const std::wstring& user) const
{
    const ReadGuard guard(m_smRelMutex);
    std::vector<std::int32_t> ids;
    std::ranges::copy_if(targetsOf(UserToGroup, user), std::back_inserter(ids),
                         [this](auto id) { return typeOf(id) == SSA_GROUP; });
    return ids;
}

void SMRelCacheMgr::setDefGroupNames(std::set<std::wstring> names)
{
    const WriteGuard guard(m_smRelMutex);
    m_defaultGroups = std::move(names);
}

bool SMRelCacheMgr::isDefaultGroup(const std::wstring& group) const
{
    const ReadGuard guard(m_smRelMutex);
    return m_defaultGroups.contains(group);
}

bool SMRelCacheMgr::isPrivateGroup(std::int32_t groupID) const
{
    const ReadGuard guard(m_smRelMutex);
    return typeOf(groupID) == PRIVATE_GROUP;
}

std::vector<std::wstring> SMRelCacheMgr::getAllPrivateGroups() const
{
    const ReadGuard guard(m_smRelMutex);
    std::vector<std::wstring> names;
    for (const auto& [id, group] : m_objects.groups) {
        if (!targetsOf(PrivateGroupToUser, id).empty()) {
            names.push_back(group.groupName);
        }
    }
    return names;
}

} // namespace Nerbsm
