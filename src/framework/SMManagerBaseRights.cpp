// The right to manage single objects, and the grants that managers make on a caller's behalf.

#include <map>

#include "access/AccessCenter.h"
#include "access/AccessDecision.h"
#include "db/engine/EngineStatus.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/SMManagerBase.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {

namespace {

/// Answers which objects one caller manages.
class ManagedRight {
public:
    // Looks up the caller's SSA groups once, so that a loop over many objects reuses them. With
    // `super` true the decision is still made, which happens for super callers in restricted mode.
    ManagedRight(const SecurityToken& token, bool super, bool checkSOExist)
        : m_groups(SMManagerBase::getSMCacheMgr()->getSSAGroupsByToken(tokenText(token))),
          m_decision(m_groups, super, checkSOExist)
    {
    }

    // Asks for the one managed right on an object of type MO. The oid of such an object is its id
    // in decimal, so id 42 is asked for as "42".
    bool covers(const std::wstring& className, const std::string& oid)
    {
        return m_decision.grants({SMGlobalInfo::MO, className, oid, SMGlobalInfo::getManagedRight()});
    }

    // The throwing form of covers(): the first object that fails ends the whole check.
    void demand(const std::wstring& className, const std::string& oid)
    {
        if (!covers(className, oid)) {
            SM_TRACE(Warning, "SMManagerBase::checkSMManageAccess>>SM_EXCEED_RIGHT");
            throw SM_EXCEED_RIGHT();
        }
    }

private:
    // Must stay declared before m_decision: members are initialised in declaration order, and the
    // decision is built from these groups.
    const std::vector<std::int32_t> m_groups;
    AccessDecision m_decision;
};

using AccessesByObject = std::map<std::string, std::vector<std::int32_t>>;

/// The accesses that a grant names: one, all of its class for "*", or none when it is invalid.
std::vector<std::int32_t> accessIDsOf(const AuthInfo& change)
{
    const StaticTypeCache& catalogue = *StaticTypeCacheSingleton::instance();
    const AccessInfo& access = change.accessInfo;
    const std::int32_t accessID = catalogue.queryAccessID(change);
    // An invalid entry yields an empty list, so local_grantAccess skips it and still applies the
    // others.
    if (accessID == StaticTypeCache::kUnknownAccess) {
        SM_TRACE(Warning,
                 "SMManagerBase::local_grantAccess>>local_grantAccess invalid authInfo: objectID->%s, accessID->%ls",
                 access.so.oid, access.accessName);
        return {};
    }
    if (access.accessName.in() != SMGlobalInfo::StaticTypeCCharWstr) {
        return {accessID};
    }
    // For "*" the id is that of the class.
    const auto type = catalogue.getSOType(accessID);
    // Without the type there is no class whose accesses could be listed, so the entry is skipped
    // like an invalid one.
    if (!type) {
        SM_TRACE(Warning, "SMManagerBase::local_grantAccess>>unknown so type.");
        return {};
    }
    // Expands "*" into single ids: if the class has accesses 11 and 12, the result is {11, 12}.
    return toVector(catalogue.getAllAccessTypeByClass(type->getClassType(), type->getClassName()),
                    &AccessType::getAccessID);
}

// Makes one record per object. The map has already merged repeated entries for an oid, so each
// object appears once, in the order of the oids.
AccessRecordSeq recordsOf(const AccessesByObject& accesses)
{
    return toSequence<AccessRecordSeq>(accesses, [](const auto& entry) {
        return AccessRecord{entry.first.c_str(), toSequence<longSeq>(entry.second)};
    });
}

} // namespace

void SMManagerBase::checkSMManageAccess(const SecurityToken& token, SM_MO_TYPE kind, std::int32_t id)
{
    checkSMManageAccess(token, kind, std::vector{id});
}

// All or nothing: one id that the caller does not manage refuses the whole list. An empty list
// passes before the token is looked at.
void SMManagerBase::checkSMManageAccess(const SecurityToken& token, SM_MO_TYPE kind,
                                        const std::vector<std::int32_t>& ids)
{
    if (ids.empty()) {
        return;
    }
    const bool super = checkSMSuperAccess(token);
    if (isExempt(super, "checkSMManageAccess")) {
        return;
    }
    // `false` leaves out the decision's existence check, so the ids are judged by rights alone.
    ManagedRight right(token, super, false);
    const std::wstring className = SMDBStaticTypeManager::getAccessClassName(kind);
    for (const std::int32_t id : ids) {
        right.demand(className, std::to_string(id));
    }
}

void SMManagerBase::checkSMManageAccess(const SecurityToken& token, SM_MO_TYPE kind, const std::set<std::int32_t>& ids)
{
    std::vector<std::int32_t> checked(ids.begin(), ids.end());
    S_DeviceSet wholeDomain;
    // The order of the two conditions keeps other kinds from querying the domain. If the query
    // fails, nothing is erased and the whole-domain set is tested like any other. With
    // whole-domain id 1, {1, 5} leaves only 5 to check, and {1} leaves an empty list, which
    // passes.
    if (kind == MO_DEVICE_SET && DevOprSetManagerSingleton::instance()->getAllDomainDevSet(wholeDomain) == STATUS_OK) {
        std::erase(checked, wholeDomain.ID);
    }
    checkSMManageAccess(token, kind, checked);
}

void SMManagerBase::checkSMManageAccess(const SecurityToken& token, const std::string& oid)
{
    // The decision needs the object's class, which the oid alone does not give. Looking it up
    // ahead of the exemption is what makes an unknown object fail for super callers too.
    const objValue* objectClass = SecurityObjectCacheSingleton::instance()->findClassOf(oid);
    if (!objectClass) {
        SM_TRACE(Warning,
                 "SMManagerBase::checkSMManageAccess>>unknown SOClass soOID: %s, throw SM_UNKNOWN_SECURITY_OBJECT",
                 oid);
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
    const bool super = checkSMSuperAccess(token);
    if (!isExempt(super, "checkSMManageAccess")) {
        ManagedRight(token, super, true).demand(objectClass->className, oid);
    }
}

// Runs the full check for each oid in turn and stops at the first exception, so an unknown object
// after an unmanaged one is not reached. An empty list passes.
void SMManagerBase::checkSMManageAccess(const SecurityToken& token, const std::vector<std::string>& oids)
{
    for (const std::string& oid : oids) {
        checkSMManageAccess(token, oid);
    }
}

void SMManagerBase::checkSMManageAccess(const SecurityToken& token, const AccessRecordSeq& records)
{
    const bool super = checkSMSuperAccess(token);
    if (isExempt(super, "checkSMManageAccess")) {
        return;
    }
    // Every record is resolved before any right is tested. An unknown object anywhere in the list
    // thus wins over a missing right: with an unmanaged object first and an unknown one second,
    // the caller gets SM_UNKNOWN_SECURITY_OBJECT.
    std::vector<std::pair<std::wstring, std::string>> managedObjects;
    for (const AccessRecord& record : records) {
        const std::string oid = record.objectID.in();
        const objValue* objectClass = SecurityObjectCacheSingleton::instance()->findClassOf(oid);
        if (!objectClass) {
            SM_TRACE(Warning, "AccessCenter::insertGroupAccess>>Unknown SO:%s", oid);
            throw SM_UNKNOWN_SECURITY_OBJECT();
        }
        // Leaving application objects out here is what lets them pass, since only the collected
        // ones are tested below.
        if (objectClass->classType != SMGlobalInfo::APP) {
            managedObjects.emplace_back(objectClass->className, oid);
        }
    }
    ManagedRight right(token, super, false);
    for (const auto& [className, oid] : managedObjects) {
        right.demand(className, oid);
    }
}

void SMManagerBase::checkSMManageAccess(const SecurityToken& token, const CopySubResAccInfoSeq& rights)
{
    // Uses super access directly and not isExempt, so such a caller passes in restricted mode as
    // well.
    if (checkSMSuperAccess(token)) {
        return;
    }
    try {
        checkSMManageAccess(token, toVector(rights, &CopySubResAccInfo::soOID));
    } catch (const SM_UNKNOWN_SECURITY_OBJECT&) {
        // Callers of this form see a single refusal, whether the object is unknown or merely not
        // theirs.
        throw SM_EXCEED_RIGHT();
    }
}

// Decides as checkSMManageAccess does for ids, but drops what fails instead of throwing. If only 7
// is not managed, {4, 7, 9} becomes {4, 9}. For an exempt caller the list stays as it is.
void SMManagerBase::filterSMManageAccess(const SecurityToken& token, SM_MO_TYPE kind, std::vector<std::int32_t>& ids)
{
    if (ids.empty()) {
        return;
    }
    const bool super = checkSMSuperAccess(token);
    if (isExempt(super, "filterSMManageAccess")) {
        return;
    }
    ManagedRight right(token, super, false);
    const std::wstring className = SMDBStaticTypeManager::getAccessClassName(kind);
    std::erase_if(ids, [&](std::int32_t id) {
        const bool managed = right.covers(className, std::to_string(id));
        if (!managed) {
            SM_TRACE(Detail, "SMManagerBase::filterSMManageAccess>>SM_EXCEED_RIGHT");
        }
        return !managed;
    });
}

bool SMManagerBase::checkUserGroupAccess(std::int32_t groupID, const std::string& oid, const std::wstring& className,
                                         const std::wstring& accessName)
{
    // The cache answers an empty name for a group it does not know, and such a group holds
    // nothing.
    if (getSMCacheMgr()->getNameByID(SMClass::kUserGroup, groupID).empty()) {
        return false;
    }
    const std::vector groups{groupID};
    // Judges the group by itself: `super` is false, so nobody's special status helps, and the
    // object must exist.
    return AccessDecision(groups, false, true).grants({SMGlobalInfo::MO, className, oid, accessName});
}

// Adds one row for each pair, so 2 objects and 3 groups give 6 rows. Rows already in the list
// stay. An unknown class or a class without a managed access adds none.
void SMManagerBase::getEffectMOAcc(const std::set<std::int32_t>& objectIDs, SM_MO_TYPE kind,
                                   const std::vector<std::int32_t>& groupIDs, std::vector<DBContentOfAccess>& rows)
{
    const StaticTypeCache& catalogue = *StaticTypeCacheSingleton::instance();
    const std::wstring className = SMDBStaticTypeManager::getAccessClassName(kind);
    const auto type = catalogue.getSOType(SMGlobalInfo::MO, className);
    if (!type) {
        SM_TRACE(Warning, "SMManagerBase::getEffectMOAcc>>unknow  soClassName : %ls", className);
        return;
    }
    const std::int32_t accessID = catalogue.getMOManagedAccessID(type->getTypeID());
    if (accessID == 0) {
        SM_TRACE(Warning, "SMManagerBase::getEffectMOAcc>>unknow accID : %d", accessID);
        return;
    }
    // Type, insert flag and access are the same for all pairs, so they are set once; the loops
    // change only SOID and GroupID before each copy.
    DBContentOfAccess row{.SOTypeID = type->getTypeID(), .insertFlag = 1};
    type->grantAccess(row.ACC, accessID, SOType::kGrant);
    for (const std::int32_t objectID : objectIDs) {
        row.SOID = std::to_string(objectID);
        for (const std::int32_t groupID : groupIDs) {
            row.GroupID = groupID;
            rows.push_back(row);
        }
    }
}

// Sorts the changes by object into revocations and grants, passes each batch to the engine, then
// marks the affected users. It neither commits nor rolls back: when handleSMDBResult throws,
// ending the transaction is left to the caller.
void SMManagerBase::local_grantAccess(std::int16_t transID, std::int32_t groupID, const AuthInfoSeq& changes)
{
    AccessesByObject additions;
    AccessesByObject removals;
    for (const AuthInfo& change : changes) {
        // A "*" entry adds several ids here and an invalid one none. Entries for the same oid and
        // direction gather in one list.
        for (const std::int32_t accessID : accessIDsOf(change)) {
            (change.grant ? additions : removals)[change.accessInfo.so.oid.in()].push_back(accessID);
        }
    }

    const AccessCenter& engine = *AccessCenterSingleton::instance();
    bool lostObjects = false;
    bool gainedObjects = false;
    AccessCenter::Rows updated;
    AccessCenter::Rows others;
    // Revocations go first so that a grant for the same object in the same call is applied last.
    // An empty batch is not sent.
    if (!removals.empty()) {
        handleSMDBResult(engine.deleteGroupAccess(transID, groupID, recordsOf(removals), lostObjects, updated, others));
    }
    if (!additions.empty()) {
        handleSMDBResult(
            engine.insertGroupAccess(transID, groupID, recordsOf(additions), gainedObjects, updated, others));
    }
    // Time stamps change only if the engine reported objects lost or gained, and then for every
    // user the cache lists in the group. Both engine calls have succeeded by now, since a failure
    // would have thrown.
    if (lostObjects || gainedObjects) {
        for (const auto& [userID, name] : getSMCacheMgr()->getUsersByuserGroupIDs({groupID})) {
            getSMCacheMgr()->setUserTimeStamp(userID);
        }
    }
}

} // namespace Nerbsm
