/*
 * Adds and deletes managed objects, moves nodes in the object tree, and works out which user
 * groups have to hear of it. Creation and deletion look the object up in the cache, write to the
 * database and then send one event with the groups concerned. The group lookups return sets, so
 * results from grants, device sets and class policies can be merged without telling a group twice.
 * These lookups and forgetObject also serve the registration of application objects and the change
 * of an NE's class. The state lies in process-wide singletons, and no lock is taken here.
 */
#include "domain/topology/MirroredObjects.h"

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "access/MOTypeAccessMgr.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/core/TemporaryTableMgr.h"
#include "db/mappers/SMDBAccessManager.h"
#include "db/mappers/SMDBSOManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/sets/SetEvents.h"
#include "domain/topology/SMEAMManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/records/ENEUser.h"
#include "statictype/StaticTypeCache.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {

namespace {

// The flag sent with each group in a change event: it tells a group that was given the new object
// from one that merely reaches it.
constexpr std::int16_t kOnlooker = 0;
constexpr std::int16_t kGrantee = 1;

SecurityObjectCache& objects()
{
    return *SecurityObjectCacheSingleton::instance();
}

// Writes within the transaction the caller has opened, so the row lasts only if createEAMSO goes
// on to commit. Failure is logged and returned, not thrown.
bool insertObject(const std::string& oid, const objValue& objectClass)
{
    const DomainSO object(SecurityObjType(objectClass.classType, objectClass.className), oid);
    const SMDBResult result = SMDBSOManagerSingleton::instance()->addSO(object, kTransaction, 0);
    if (!result.succeeded()) {
        SM_TRACE(Failure,
                 "DomainManagerImpl::createEAMSO>>CreateSO failure, classType=%d,className=%ls,soid=%s,err message:%s",
                 objectClass.classType, objectClass.className, oid, result.getDesc());
    }
    return result.succeeded();
}

// Goes by way of a temporary table: the rows are put there first and then copied into the access
// table within the open transaction. A failure throws, which takes createEAMSO past its commit.
// Without rows neither table is touched.
void insertGrants(const AccessCenter::Rows& grants)
{
    if (grants.empty()) {
        return;
    }
    if (TemporaryTableMgrSingleton::instance()->addAccess(grants) != 0) {
        SM_TRACE(Failure, "AccessCenter::autoGrantAccToGroups>>insert Access date to temporary table fail.");
        throw SM_DB_ERROR("");
    }
    SMManagerBase::handleSMDBResult(SMDBAccessManagerSingleton::instance()->addAccFromTmpTable(kTransaction));
    AccessCacheSingleton::instance()->insertAccess(grants);
}

/// The groups that reach the object without a grant on the object itself.
std::set<std::int32_t> onlookersOf(const std::string& oid, const objValue& objectClass)
{
    std::set<std::int32_t> groups = groupsWithSetOver(oid);
    groups.merge(groupsWithPolicyOn(objectClass));
    return groups;
}

} // namespace

// Can be repeated: an object that is already in the cache counts as done. Failures come back in
// two ways, as kCallbackFailed from the early checks and as an exception from the grants or the
// commit.
std::int32_t createEAMSO(const std::string& oid, const std::string& className, const std::string& creator,
                         std::list<std::int32_t> grantees, const std::vector<DBContentOfAccess>& grants)
{
    SMRelCacheMgr& relations = *SMRelCacheMgr::instance();
    std::int32_t creatorID = relations.getIDByName(SMClass::kUser, widen(creator));
    // 0 stands for no such user. The check comes first because the ID is needed for the automatic
    // grants and the time stamp.
    if (creatorID == 0) {
        SM_TRACE(Failure, "DomainManagerImpl::createEAMSO>>Unknown user:%ls", creator);
        return kCallbackFailed;
    }
    if (objects().SOExist(oid)) {
        SM_TRACE(Progress, "DomainManagerImpl::createEAMSO>>object exist:%s", oid);
        return kCallbackDone;
    }
    auto_transaction transaction;
    if (!transaction.started()) {
        SM_TRACE(Failure, "DomainManagerImpl::createEAMSO>>Fail to start SM DB Transaction.");
        return kCallbackFailed;
    }
    const objValue objectClass{SMGlobalInfo::MO, widen(className)};
    if (oid.empty() || !insertObject(oid, objectClass)) {
        return kCallbackFailed;
    }

    AccessCenter::Rows earned;
    AccessCenter::Rows combined;
    std::int32_t privateGroupID = 0;
    std::vector<std::int32_t> managingGroups;
    AccessCenterSingleton::instance()->autoGrantNEAccToGroup(className, oid, creator, kTransaction, creatorID, earned,
                                                             privateGroupID, managingGroups);
    // Joins the grants that came with the request and those the creation itself earned, so that
    // insertGrants writes a single list.
    AccessCenter::combineDBAccess(grants, earned, combined);
    insertGrants(combined);
    SMManagerBase::handleSMDBResult(transaction.commit());

    // Done only after the commit. Were the object cached earlier, a failed attempt would make the
    // next call report it as existing.
    objects().AddSecurityObject(oid, objectClass);
    relations.setUserTimeStamp(creatorID);
    if (privateGroupID != 0) {
        grantees.push_back(privateGroupID);
    }
    // Grantees are assigned over the onlookers, so the stronger flag wins. Onlookers {3, 5} and
    // grantees {5, 9} give 3 the flag 0, and 5 and 9 the flag 1.
    auto told = asOnlookers(onlookersOf(oid, objectClass));
    for (const std::int32_t groupID : grantees) {
        told[groupID] = kGrantee;
    }
    sendSOChangeEvent(SOChange::Added, told, {oid}, {objectClass.className}, managingGroups, creatorID, false);
    return kCallbackDone;
}

// An unknown object counts as done, so a repeated deletion does no harm. The groups are collected
// before the deletion, while the caches still link them to the object.
std::int32_t deleteEAMSO(const std::string& oid)
{
    const objValue* objectClass = objects().SOExist(oid, SMGlobalInfo::MO) ? objects().findClassOf(oid) : nullptr;
    if (!objectClass) {
        SM_TRACE(Failure, "DomainManagerImpl::deleteEAMSO>>Unknown eam node, OID is :%s", oid);
        return kCallbackDone;
    }
    std::vector<std::int32_t> grantees;
    AccessCacheSingleton::instance()->findUserGroupBySO(oid, grantees);
    std::set<std::int32_t> told = onlookersOf(oid, *objectClass);
    told.insert(grantees.begin(), grantees.end());

    if (!SecurityObjectCache::deleteNEFromDataBase(oid)) {
        SM_TRACE(Failure, "DomainManagerImpl::deleteEAMSO>>delete eam node from db fail");
        return kCallbackFailed;
    }
    sendSOChangeEvent(SOChange::Removed, asOnlookers(told), {oid}, {objectClass->className}, {}, 0, true);
    return kCallbackDone;
}

// Cuts off what stands before the first mark and keeps the mark: "a#7" becomes "#7", and an OID
// without one stays whole. Two OIDs with the same key share one cache entry, which is why
// do_createSO compares keys.
std::string cacheKeyOf(const std::string& oid)
{
    const std::size_t mark = oid.find('#');
    return mark == oid.npos ? oid : oid.substr(mark);
}

// Clears memory only; the database must have dropped the object before. The object cache is
// addressed by the shortened key, the other caches by the full OID.
void forgetObject(const std::string& oid, bool hadNEUsers)
{
    objects().DelSecurityObject(cacheKeyOf(oid));
    DevOprSetManagerSingleton::instance()->delSOInMemory(oid);
    AccessCacheSingleton::instance()->deleteAccessBySO(oid);
    if (hadNEUsers) {
        // The cache knows an NE user by its whole text, not by the bare name that the database gives.
        SMRelCacheMgr::instance()->deleteObjects(getNEUserNamesOfNE(oid), SMClass::kNEUser);
    }
    SubResMgrSingleton::instance()->deleteSubResBySoOIDInCache(oid);
}

// A class that the catalogue does not know has no policies, so the result is empty and not an
// error.
std::set<std::int32_t> groupsWithPolicyOn(const objValue& objectClass)
{
    std::list<std::int32_t> groups;
    if (const auto type =
            StaticTypeCacheSingleton::instance()->getSOType(objectClass.classType, objectClass.className)) {
        MOTypeAccessMgrSingleton::instance()->getUserGroupsBySOType(*type, groups);
    }
    return {groups.begin(), groups.end()};
}

std::set<std::int32_t> groupsWithSetOver(const std::string& oid)
{
    std::list<std::int32_t> groups;
    DevOprSetManagerSingleton::instance()->getRelationGroupByOID(oid, groups);
    return {groups.begin(), groups.end()};
}

// Unites the groups of the given subnets. merge leaves behind in ofSubnet the groups already
// collected, and they vanish with it.
std::set<std::int32_t> groupsSeeing(const std::set<std::string>& subnets)
{
    std::set<std::int32_t> groups;
    for (const std::string& dn : subnets) {
        std::set<std::int32_t> ofSubnet;
        DevOprSetManagerSingleton::instance()->getRelationGroupBySubOID(dn, ofSubnet);
        groups.merge(ofSubnet);
    }
    return groups;
}

std::map<std::int32_t, std::int16_t> asOnlookers(const std::set<std::int32_t>& groups)
{
    std::map<std::int32_t, std::int16_t> flags;
    for (const std::int32_t groupID : groups) {
        flags.emplace(groupID, kOnlooker);
    }
    return flags;
}

// The parents must be read on both sides of the move, since the tree no longer knows the old ones
// afterwards.
TreeMove moveInTree(const std::string& dn, const std::string& parentDN)
{
    SMEAMManager& tree = *SMEAMManagerSingleton::instance();
    TreeMove move;
    tree.getAllParent(dn, move.before);
    tree.moveEAMNode(dn, parentDN);
    tree.getAllParent(dn, move.after);
    return move;
}

void moveAndAnnounce(const std::vector<std::string>& dns, const std::string& parentDN, const std::wstring& operation)
{
    std::set<std::int32_t> affected;
    for (const std::string& dn : dns) {
        const TreeMove move = moveInTree(dn, parentDN);
        // A group that sees the node both before and after is not affected. With {1, 2} before and
        // {2, 3} after, 1 and 3 are added. The comparison is made per node, so a group that loses
        // one node and gains another is still told.
        affected.merge(inExactlyOne(groupsSeeing(move.before), groupsSeeing(move.after)));
    }
    // One event covers the whole list of nodes, sent after the last move.
    sendAccUpdateAndMOUptateEvent({affected.begin(), affected.end()}, 0, operation, true);
}

} // namespace Nerbsm
