/*
 * Holds two maps from group to access ids: m_moTypeAccess for rights on every object of a class,
 * m_newMOTypeAccess for rights to be given on new objects. Registering and removing write to the
 * database first and touch the maps only after that succeeds, through a CacheEdit that holds the
 * write lock and can undo the change. The access checks consult the first map alone. The static
 * type catalogue translates between names, classes and ids, and links each access to the managed
 * right of its class, which decides where a new access is put.
 */
#include "access/MOTypeAccessMgr.h"

#include <algorithm>
#include <optional>

#include "db/core/CacheEdit.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/DomainSO.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

using IDSet = MOTypeAccessMgr::IDSet;
using Policies = MOTypeAccessMgr::Policies;

IDSet accessIDsOfClass(const std::wstring& className)
{
    IDSet accessIDs;
    for (const AccessType& access :
         StaticTypeCacheSingleton::instance()->getAllAccessTypeByClass(SMGlobalInfo::MO, className)) {
        accessIDs.insert(access.getAccessID());
    }
    return accessIDs;
}

// Each row is a pair of group and access: (5,10), (5,11), (7,10) become 5 with {10,11} and 7 with
// {10}. Repeated rows collapse in the set.
Policies byGroup(const std::vector<SMRelationMap>& rows)
{
    Policies policies;
    for (const auto& [groupID, accessID] : rows) {
        policies[groupID].insert(accessID);
    }
    return policies;
}

// Takes no lock, as holdersOf does not either; the caller must already hold m_lock.
bool holds(const Policies& policies, std::int32_t groupID, std::int32_t accessID)
{
    const auto entry = policies.find(groupID);
    return entry != policies.end() && entry->second.contains(accessID);
}

/// The groups that hold one of the accesses.
IDSet holdersOf(const Policies& policies, const IDSet& accessIDs)
{
    IDSet groups;
    for (const auto& [groupID, held] : policies) {
        if (hasIntersection(held, accessIDs)) {
            groups.insert(groupID);
        }
    }
    return groups;
}

void add(CacheEdit& edit, Policies& policies, std::int32_t groupID, const IDSet& accessIDs)
{
    // An empty set must not create an entry, because checkNewMOTypeAccByGroup answers by the mere
    // presence of one.
    if (!accessIDs.empty()) {
        // Has to come before operator[], which would create the entry and make the undo step
        // restore an empty set instead of erasing the key.
        edit.remember(policies, groupID);
        policies[groupID].insert(accessIDs.begin(), accessIDs.end());
    }
}

/// The id of the managed right of the access's class.
std::optional<std::int32_t> managedRightBeside(const Catalogue& catalogue, const AccessType& access)
{
    const SOType& type = access.getSOType();
    const AccessType* right =
        catalogue.getAccessType(type.getClassType(), type.getClassName(), SMGlobalInfo::getManagedRight());
    // The id is returned by value, so the callers can let go of the catalogue before they use it.
    return right ? std::optional(right->getAccessID()) : std::nullopt;
}

std::optional<std::int32_t> managedRightForRegistering(std::int32_t accessID)
{
    const auto catalogue = StaticTypeCacheSingleton::instance()->read();
    const AccessType* access = catalogue->getAccessType(accessID);
    if (!access) {
        SM_TRACE(Failure, "MOTypeAccessMgr::regMOTypeAccess>>not exist accesstype of ASSID %d", accessID);
        return std::nullopt;
    }
    const auto managedRight = managedRightBeside(*catalogue, *access);
    if (!managedRight) {
        SM_TRACE(Failure, "MOTypeAccessMgr::regMOTypeAccess>>not exist MANAGED_RIGHT of ASSID %d", accessID);
    }
    return managedRight;
}

// Same lookup as managedRightForRegistering, but a miss is traced as progress, since a check
// simply answers no in that case.
std::optional<std::int32_t> managedRightForChecking(std::int32_t accessID)
{
    const auto catalogue = StaticTypeCacheSingleton::instance()->read();
    const AccessType* access = catalogue->getAccessType(accessID);
    if (!access) {
        SM_TRACE(Progress, "MOTypeAccessMgr::checkAccess>>tmpAccType is NULL.");
        return std::nullopt;
    }
    const auto managedRight = managedRightBeside(*catalogue, *access);
    if (!managedRight) {
        SM_TRACE(Progress, "MOTypeAccessMgr::checkAccess>>AccessType is 0.");
    }
    return managedRight;
}

bool storePolicies(std::int32_t groupID, const IDSet& onEveryObject, const IDSet& onNewObjects)
{
    const auto store = [&](const IDSet& accessIDs, std::int32_t policyType) {
        return accessIDs.empty() || SMDBEngine::addGroupMOTypeAccess(groupID, accessIDs, policyType) == STATUS_OK;
    };
    auto_transaction transaction;
    // The chain stops at the first failure, so commit is reached only when both writes succeeded.
    // An empty set counts as stored without a call to the database.
    return transaction.started() && store(onEveryObject, MOTypePolicy::kOld) &&
           store(onNewObjects, MOTypePolicy::kNew) && transaction.commit().succeeded();
}

} // namespace

int MOTypeAccessMgr::conv(const AccessPolicySeq& policies, IDSet& accessIDs)
{
    for (const AccessPolicy& policy : policies) {
        const auto access = StaticTypeCacheSingleton::instance()->getAccessType(
            SecurityObjType::getIClassType(policy.classType), policy.className.in(), policy.accessName.in());
        if (!access) {
            SM_TRACE(Failure, "MOTypeAccessMgr::conv>>Unknown access policy, className: %ls, accessName: %ls",
                     policy.className, policy.accessName);
            // Ids found before the unknown access stay in the output set.
            return STATUS_UNKNOWN_ACCESS;
        }
        accessIDs.insert(access->getAccessID());
    }
    return STATUS_OK;
}

int MOTypeAccessMgr::loadAllInfo()
{
    std::vector<SMRelationMap> onEveryObject;
    if (SMDBEngine::getAllGroupMOTypeAccess(onEveryObject) != STATUS_OK) {
        SM_TRACE(Failure, "MOTypeAccessMgr::loadAllInfo>>Database err when getAllGroupMOTypeAccess");
        return STATUS_ERR;
    }
    std::vector<SMRelationMap> onNewObjects;
    if (SMDBEngine::getAllGroupNewMOTypeAccess(onNewObjects) != STATUS_OK) {
        SM_TRACE(Failure, "MOTypeAccessMgr::loadAllInfo>>Database err when getAllGroupNewMOTypeAccess");
        return STATUS_ERR;
    }
    for (const auto& [groupID, accessID] : onNewObjects) {
        SM_TRACE(Progress, "MOTypeAccessMgr::loadAllInfo>>ASSID %d", groupID);
    }

    // Both tables have been read by now, so a failed read changes nothing. One edit covers both
    // maps, so that no reader sees a new one beside an old one.
    CacheEdit edit(m_lock);
    edit.assign(m_moTypeAccess, byGroup(onEveryObject));
    edit.assign(m_newMOTypeAccess, byGroup(onNewObjects));
    return STATUS_OK;
}

int MOTypeAccessMgr::regMOTypeAccess(std::int32_t groupID, const IDSet& accessIDs, bool& changed)
{
    // These copies are not updated in the loop, so accesses registered together are all judged by
    // what the group held before the call. A group with nothing that registers a managed right and
    // another access of its class gets both on every object.
    const IDSet heldOnEveryObject = heldBy(m_moTypeAccess, groupID);
    const IDSet heldOnNewObjects = heldBy(m_newMOTypeAccess, groupID);
    IDSet onEveryObject;
    IDSet onNewObjects;
    for (const std::int32_t accessID : accessIDs) {
        const auto managedRight = managedRightForRegistering(accessID);
        if (!managedRight) {
            // An access without a managed right is skipped, and the call can still return
            // STATUS_OK.
            continue;
        }
        const bool managesEvery = heldOnEveryObject.contains(*managedRight);
        const bool managesNew = heldOnNewObjects.contains(*managedRight);
        // Judged before the test for accesses already held, so registering a managed right again
        // sets the flag even though nothing is stored.
        changed |= accessID == *managedRight || (!managesEvery && !managesNew);
        if (managesNew && !heldOnNewObjects.contains(accessID)) {
            onNewObjects.insert(accessID);
        }
        // Say 10 is the managed right of access 12. A group holding 10 only for new objects gets
        // 12 only there; holding 10 under both kinds, it gets 12 under both; holding 10 under
        // neither, it gets 12 on every object.
        if ((managesEvery || !managesNew) && !heldOnEveryObject.contains(accessID)) {
            onEveryObject.insert(accessID);
        }
    }
    if (onEveryObject.empty() && onNewObjects.empty()) {
        return STATUS_OK;
    }
    if (!storePolicies(groupID, onEveryObject, onNewObjects)) {
        SM_TRACE(Failure, "MOTypeAccessMgr::regMOTypeAccess>>Database err when set mo type access of group");
        return STATUS_ERR;
    }

    // The write lock is taken only now, after the database work, so checks are not held up by it.
    CacheEdit edit(m_lock);
    add(edit, m_moTypeAccess, groupID, onEveryObject);
    add(edit, m_newMOTypeAccess, groupID, onNewObjects);
    return STATUS_OK;
}

int MOTypeAccessMgr::deregMOTypeAccess(std::int32_t groupID, IDSet& accessIDs, const std::set<std::wstring>& classNames)
{
    for (const std::wstring& className : classNames) {
        // Done before the early return below, so the caller gets the widened set even when the
        // group holds nothing.
        accessIDs.merge(accessIDsOfClass(className));
    }
    if (heldBy(m_moTypeAccess, groupID).empty() && heldBy(m_newMOTypeAccess, groupID).empty()) {
        return STATUS_OK;
    }
    // The call names no kind of policy, and the ids are accordingly taken from both maps
    // afterwards.
    if (SMDBEngine::removeMOTypeAcc(groupID, accessIDs) != STATUS_OK) {
        SM_TRACE(Failure, "MOTypeAccessMgr::deregMOTypeAccess>>Database err when set new mo type access of group");
        return STATUS_ERR;
    }

    CacheEdit edit(m_lock);
    for (Policies* policies : {&m_moTypeAccess, &m_newMOTypeAccess}) {
        if (const auto entry = policies->find(groupID); entry != policies->end()) {
            edit.remember(*policies, groupID);
            // An entry stays in the map even when its set becomes empty, unlike in delAccByAccID,
            // which erases it.
            std::erase_if(entry->second, [&](std::int32_t accessID) { return accessIDs.contains(accessID); });
        }
    }
    return STATUS_OK;
}

int MOTypeAccessMgr::delAccByAccID(std::int32_t accessID)
{
    if (SMDBEngine::delMOTypeAcc(accessID) != STATUS_OK) {
        SM_TRACE(Failure, "MOTypeAccessMgr::delAccByAccID>>Database err when delMOTypeAcc");
        return STATUS_ERR;
    }

    CacheEdit edit(m_lock);
    for (Policies* policies : {&m_moTypeAccess, &m_newMOTypeAccess}) {
        // holdersOf returns a separate set of groups, so erasing entries of the map inside the
        // loop does not disturb the iteration.
        for (const std::int32_t groupID : holdersOf(*policies, {accessID})) {
            edit.remember(*policies, groupID);
            IDSet& held = policies->at(groupID);
            held.erase(accessID);
            if (held.empty()) {
                policies->erase(groupID);
            }
        }
    }
    return STATUS_OK;
}

void MOTypeAccessMgr::delGroupMOTypeAccInCache(std::int32_t groupID)
{
    CacheEdit edit(m_lock);
    for (Policies* policies : {&m_moTypeAccess, &m_newMOTypeAccess}) {
        // Works for a group without an entry too: the undo step then only erases a key that is not
        // there.
        edit.remember(*policies, groupID);
        policies->erase(groupID);
    }
}

bool MOTypeAccessMgr::checkAccess(std::span<const std::int32_t> groups, std::int32_t accessID) const
{
    const ReadGuard guard(m_lock);
    // Only rights on every object count; a policy for new objects grants nothing here. No groups
    // means no access.
    if (std::ranges::any_of(groups, [&](std::int32_t groupID) { return holds(m_moTypeAccess, groupID, accessID); })) {
        return true;
    }
    SM_TRACE(Detail, "MOTypeAccessMgr::checkAccess>>return no access.");
    return false;
}

bool MOTypeAccessMgr::holdsManagedRightBeside(std::span<const std::int32_t> groups, std::int32_t accessID) const
{
    if (groups.empty()) {
        return false;
    }
    const auto managedRight = managedRightForChecking(accessID);
    // The requested access itself need not be held. If 10 is the managed right beside 12, asking
    // about 12 is true for a group that holds only 10. The catalogue is consulted before
    // checkAccess takes m_lock.
    return managedRight && checkAccess(groups, *managedRight);
}

void MOTypeAccessMgr::getManagedSOByGroups(const std::vector<std::int32_t>& groups, std::list<std::string>& oids) const
{
    // Collecting class names in a set first means that a class shared by several groups or
    // accesses contributes its objects once. Ids that the catalogue does not know are passed over.
    std::set<std::wstring> classNames;
    for (const std::int32_t groupID : groups) {
        // heldBy returns a copy, so m_lock is not held while the other caches are asked.
        for (const std::int32_t accessID : heldBy(m_moTypeAccess, groupID)) {
            if (const auto access = StaticTypeCacheSingleton::instance()->getAccessType(accessID)) {
                classNames.insert(access->getSOType().getClassName());
            }
        }
    }
    for (const std::wstring& className : classNames) {
        std::ranges::copy(SecurityObjectCacheSingleton::instance()->getOID(SMGlobalInfo::MO, className),
                          std::back_inserter(oids));
    }
}

void MOTypeAccessMgr::getUserGroupsBySOType(const SOType& type, std::list<std::int32_t>& groups) const
{
    const IDSet accessIDs = accessIDsOfClass(type.getClassName());
    groups.clear();

    const ReadGuard guard(m_lock);
    std::ranges::copy(holdersOf(m_moTypeAccess, accessIDs), std::back_inserter(groups));
    // A group with both kinds of policy appears twice: first kind {2,5} and second kind {5} give
    // 2, 5, 5.
    std::ranges::copy(holdersOf(m_newMOTypeAccess, accessIDs), std::back_inserter(groups));
}

bool MOTypeAccessMgr::checkNewMOTypeAccByGroup(std::int32_t groupID) const
{
    const ReadGuard guard(m_lock);
    return m_newMOTypeAccess.contains(groupID);
}

void MOTypeAccessMgr::getNewMOTypeAccByGroup(std::int32_t groupID, IDSet& accessIDs) const
{
    // No guard here, because heldBy takes the lock itself.
    accessIDs = heldBy(m_newMOTypeAccess, groupID);
}

void MOTypeAccessMgr::getNewMOTypeGroups(std::int32_t accessID, IDSet& groups) const
{
    const ReadGuard guard(m_lock);
    groups = holdersOf(m_newMOTypeAccess, {accessID});
}

// Returning a copy lets callers go on to the database or other caches without the lock. It must
// not be called with m_lock held; code that has the lock uses find or holds. A missing group and
// one with an empty set look the same in the result.
IDSet MOTypeAccessMgr::heldBy(const Policies& policies, std::int32_t groupID) const
{
    const ReadGuard guard(m_lock);
    const auto entry = policies.find(groupID);
    return entry == policies.end() ? IDSet() : entry->second;
}

} // namespace Nerbsm
