// The time stamps and check sums by which a client notices that a user's rights have changed.

#include <ace/ACE.h>

#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"

namespace Nerbsm {

namespace {

/// 2037-12-31 23:59:59 UTC.
constexpr std::int64_t kLastTimeStamp = 2145916799;

bool holdsGrants(std::int32_t groupID)
{
    std::vector<GrantAccess> grants;
    if (AccessCenterSingleton::instance()->queryByGroup(std::vector{groupID}, grants, kNoTransaction).succeeded() &&
        !grants.empty()) {
        return true;
    }
    DevOprAccStruct sets;
    DevOprSetManagerSingleton::instance()->getDevOprAccByGroup(groupID, sets);
    return sets.VisibleDevSet.length() != 0 || sets.AppOprSet.length() != 0 || sets.DevMOOprRelation.length() != 0;
}

} // namespace

std::int64_t SMRelCacheMgr::getUserTimeStamp(std::int32_t userID)
{
    const std::lock_guard guard(m_timeStampMutex);
    return m_timeStamps.try_emplace(userID, Clock::now()).first->second;
}

void SMRelCacheMgr::setUserTimeStamp(std::int32_t userID)
{
    if (userID <= 0) {
        SM_TRACE(Warning, "SMRelCacheMgr::setUserTimeStamp>>UserID:%d invalid,return!", userID);
        return;
    }
    const std::lock_guard guard(m_timeStampMutex);
    const auto [stamp, isNew] = m_timeStamps.try_emplace(userID, Clock::now());
    if (!isNew && ++stamp->second == kLastTimeStamp) {
        stamp->second = Clock::now();
    }
}

void SMRelCacheMgr::deleteUserTimeStamp(std::int32_t userID)
{
    const std::lock_guard guard(m_timeStampMutex);
    if (const auto stamp = m_timeStamps.extract(userID)) {
        SM_TRACE(Progress, "SMRelCacheMgr::deleteUserTimeStamp>>delete from map. UserID:%d,Time:%ld", userID,
                 stamp.mapped());
    }
}

std::uint32_t SMRelCacheMgr::getUserCheckSum(std::int32_t userID)
{
    std::unique_lock guard(m_checkSumMutex);
    if (const auto stored = m_checkSums.find(userID); stored != m_checkSums.end()) {
        return stored->second;
    }
    const std::uint64_t deletionsBefore = m_checkSumDeletions;
    guard.unlock();

    const std::wstring user = getNameByID(SMClass::kUser, userID);
    const std::uint32_t sum = calculateUserCheckSum(user);

    // A deletion in the meantime may stand for a change that this sum has missed.
    guard.lock();
    if (!user.empty() && m_checkSumDeletions == deletionsBefore) {
        m_checkSums[userID] = sum;
    }
    return sum;
}

void SMRelCacheMgr::deleteUserCheckSum(std::int32_t userID)
{
    deleteUserListCheckSum({userID});
}

void SMRelCacheMgr::deleteUserListCheckSum(const std::vector<std::int32_t>& userIDs)
{
    const std::lock_guard guard(m_checkSumMutex);
    for (const std::int32_t userID : userIDs) {
        m_checkSums.erase(userID);
    }
    ++m_checkSumDeletions;
}

std::set<std::wstring> SMRelCacheMgr::getAllGroupsForUserChksum(const std::wstring& user) const
{
    if (user.empty()) {
        SM_TRACE(Progress, "SMRelCacheMgr::getAllGroupsForUserChksum>>userName.empty() == true");
        return {};
    }
    const std::vector<std::wstring> memberships = getAllUserGroupsByUser(user);
    std::set<std::wstring> groups(memberships.begin(), memberships.end());
    const IDSet own = getRelatedIDsBySrc(SMRelationType::UserToPrivateGroup, user);
    if (!own.empty() && holdsGrants(*own.begin())) {
        groups.insert(getNameByID(SMClass::kUserGroup, *own.begin()));
    }
    return groups;
}

std::uint32_t SMRelCacheMgr::calculateUserCheckSum(const std::wstring& user) const
{
    std::string names;
    for (const std::wstring& group : getAllGroupsForUserChksum(user)) {
        names += narrow(group) + ';';
    }
    return ACE::crc32(names.c_str());
}

} // namespace Nerbsm
