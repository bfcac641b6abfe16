// Applications register and withdraw the objects of their own classes.

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "db/core/IDGenerator.h"
#include "db/mappers/SMDBSOManager.h"
#include "domain/DomainManagerImpl.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/sets/SetEvents.h"
#include "domain/topology/MirroredObjects.h"
#include "domain/topology/SOResult.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/records/Conversions.h"
#include "runtime/records/Session.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {

namespace {

using namespace SOResult;

/// A row of this segment without any access only makes an object visible.
constexpr std::int32_t kVisibilitySegment = 1;

/// The objects of a request that passed their checks, in parallel lists.
struct Accepted {
    void add(const std::string& oid, const objValue& objectClass)
    {
        oids.push_back(oid);
        classes.push_back(objectClass);
    }

    std::vector<std::wstring> classNames() const { return toVector(classes, &objValue::className); }

    std::vector<std::string> oids;
    std::vector<objValue> classes;
};

SecurityObjectCache& objects()
{
    return *SecurityObjectCacheSingleton::instance();
}

// Counts the entries that succeeded. With three codes of which two are kDone the answer is
// kSomeDone. An empty request gives kDone, because 0 equals its length and that test comes before
// the one for zero.
std::int32_t summaryOf(const longSeq& codes)
{
    const auto done = std::count(begin(codes), end(codes), kDone);
    if (done == codes.length()) {
        return kDone;
    }
    return done == 0 ? kNoneDone : kSomeDone;
}

// Unites three sources: groups with stored grants on the OIDs, groups found through the device
// sets for an OID, and groups with a policy on one of the classes. The set keeps a group that
// turns up in several of them from being told twice. A failed database read throws SM_DB_ERROR, so
// callers must ask before they change anything.
std::set<std::int32_t> getAccChgGroupBySO(const Accepted& accepted)
{
    std::vector<std::int32_t> grantees;
    if (!SMDBSOManagerSingleton::instance()->getAccGroupBySO(accepted.oids, grantees)) {
        SM_TRACE(Failure, "DomainManagerImpl::getAccChgGroupBySO>> getGroupByAcc db erro");
        throw SM_DB_ERROR("");
    }
    std::set<std::int32_t> groups(grantees.begin(), grantees.end());
    for (const std::string& oid : accepted.oids) {
        std::list<std::int32_t> seeing;
        DevOprSetManagerSingleton::instance()->getGroupByOIDByVisDevSet(oid, seeing);
        groups.insert(seeing.begin(), seeing.end());
    }
    // The temporary set leaves one copy of each class, so ten objects of one class cost a single
    // policy lookup.
    for (const objValue& objectClass : std::set(accepted.classes.begin(), accepted.classes.end())) {
        groups.merge(groupsWithPolicyOn(objectClass));
    }
    return groups;
}

// Takes rows and accepted.classes as parallel: the same index must mean the same object in both,
// which do_createSO ensures by filling them in one branch. The order is lookups, database, caches,
// event, so that nobody is told of an object before it is stored.
void registerObjects(const Session& caller, const Accepted& accepted, const std::vector<S_SecurityObjectTable>& rows)
{
    std::list<std::int32_t> ssaGroups;
    AccessCenterSingleton::instance()->getUserSSAGroupPr(caller.getUserName(), ssaGroups);
    std::vector<S_AccessRec> visibility;
    std::map<std::string, objValue> entries;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        entries.emplace(rows[index].OID, accepted.classes[index]);
        // Gives one visibility row per object and group: two objects and three groups make six
        // rows. Without such groups the list stays empty and only the objects are written.
        for (const std::int32_t groupID : ssaGroups) {
            visibility.push_back({rows[index].SOTypeID, rows[index].OID, groupID, 0, 0, 0, 0, kVisibilitySegment});
        }
    }

    // Asked before the write, so that no failure can follow it.
    std::set<std::int32_t> told = getAccChgGroupBySO(accepted);
    // These groups get their visibility rows only with the write below, so the lookup above cannot
    // have found them through those rows.
    told.insert(ssaGroups.begin(), ssaGroups.end());
    // Objects and visibility rows go down in one call. A failure throws here, before either cache
    // is touched, so memory does not get ahead of the database.
    if (!SMDBSOManagerSingleton::instance()->addSO(rows, visibility)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createSO>> db erro");
        throw SM_DB_ERROR("");
    }
    objects().AddSecurityObjectS(entries);
    AccessCacheSingleton::instance()->insertAccess(std::list(visibility.begin(), visibility.end()));
    if (caller.getUserID() != 0) {
        SMRelCacheMgr::instance()->setUserTimeStamp(caller.getUserID());
    }
    sendSOChangeEvent(SOChange::Added, asOnlookers(told), accepted.oids, accepted.classNames(),
                      {ssaGroups.begin(), ssaGroups.end()}, caller.getUserID(), false);
}

// Appends one code per request entry, in request order, so the caller can match them by index. A
// bad entry does not stop the others. The token is checked before the locks are taken, and the
// locks are held until the event has been sent.
std::int32_t do_createSO(const SecurityToken& token, const SOSeq& request, longSeq& codes)
{
    SMManagerBase::checkSMToken(token);
    const ChangeLocks locks;
    Accepted accepted;
    std::vector<S_SecurityObjectTable> rows;
    // Cache keys already accepted in this request. The cache is filled only after the loop, so
    // SOExist cannot see a duplicate within the request. OIDs "a#1" and "b#1" share the key "#1",
    // so the second gets kObjectExists. An entry with an unknown class never reaches the insert
    // and does not block a later good one.
    std::set<std::string> keys;
    for (const SecurityObject& object : request) {
        const std::string oid = object.oid.in();
        const auto type = StaticTypeCacheSingleton::instance()->getSOType(object.className.in());
        if (!type) {
            SM_TRACE(Failure, "DomainManagerImpl::do_createSO>>soClassName:%ls not exist.", object.className);
            append(codes, kUnknownClass);
        } else if (objects().SOExist(oid) || !keys.insert(cacheKeyOf(oid)).second) {
            SM_TRACE(Failure, "DomainManagerImpl::do_createSO>>object exist:%s", oid);
            append(codes, kObjectExists);
        } else {
            SM_TRACE(Progress, "DomainManagerImpl::do_createSO>>add oID:%s.", oid);
            // The class is taken from the catalogue entry that was found, not from the request.
            accepted.add(oid, {type->getClassType(), type->getClassName()});
            rows.push_back(
                {.SOTypeID = type->getTypeID(), .OID = oid, .IndexID = IDGeneratorSingleton::instance()->get()});
            append(codes, kDone);
        }
    }
    // When no entry passed, nothing is written and no event goes out; the codes alone tell the
    // caller why.
    if (!rows.empty()) {
        registerObjects(SMManagerBase::getSessionByToken(token), accepted, rows);
    }
    return summaryOf(codes);
}

/// The OIDs under which the objects may be stored: the cache also finds an application's object by its bare OID.
Accepted storedFormsOf(const Accepted& accepted)
{
    Accepted stored = accepted;
    // Reads from accepted while stored grows: a reference into stored could dangle once its
    // vectors reallocate.
    for (std::size_t index = 0; index < accepted.oids.size(); ++index) {
        const std::string& oid = accepted.oids[index];
        const objValue& objectClass = accepted.classes[index];
        if (objectClass.classType == SMGlobalInfo::APP) {
            // For "x#7" the bare form is "7" and the lookup below uses "#7". Without a mark, find
            // returns npos, npos + 1 wraps to 0, and the whole OID is taken as bare.
            const std::string bare = oid.substr(oid.find('#') + 1);
            const objValue* marked = objects().findClassOf('#' + bare);
            // The class must match too, since the same bare OID may belong to an object of another
            // class, which must not be withdrawn along with this one.
            if (marked && *marked == objectClass) {
                stored.add(getIOID(SMGlobalInfo::APP, objectClass.className, bare), objectClass);
            }
        }
    }
    return stored;
}

void withdrawObjects(const Accepted& accepted)
{
    const Accepted stored = storedFormsOf(accepted);
    // Asked before the deletion, because afterwards the grants and sets that lead to these groups
    // are gone.
    const std::set<std::int32_t> told = getAccChgGroupBySO(stored);
    std::vector<std::wstring> neUserNames;
    if (!SMDBSOManagerSingleton::instance()->delSO(stored.oids, neUserNames)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_deleteSO>> db erro");
        throw SM_DB_ERROR("");
    }
    for (const std::string& oid : stored.oids) {
        // The names come back as one list for the whole deletion, so a single NE user among the
        // objects makes the cleanup of users run for each OID.
        forgetObject(oid, !neUserNames.empty());
    }
    // The event carries the OIDs as the caller gave them, without the stored forms added above.
    sendSOChangeEvent(SOChange::Removed, asOnlookers(told), accepted.oids, accepted.classNames(), {}, 0, false);
}

std::int32_t do_deleteSO(const SecurityToken& token, const SOSeq& request, longSeq& codes)
{
    SMManagerBase::checkSMToken(token);
    const ChangeLocks locks;
    Accepted accepted;
    for (const SecurityObject& object : request) {
        const std::string oid = object.oid.in();
        // The class comes from the cache and the one in the request is ignored. add copies it, so
        // the entry may leave the cache later.
        if (const objValue* objectClass = objects().SOExist(oid) ? objects().findClassOf(oid) : nullptr) {
            SM_TRACE(Progress, "DomainManagerImpl::do_deleteSO>>del oID:%s.", oid);
            accepted.add(oid, *objectClass);
            append(codes, kDone);
        } else {
            SM_TRACE(Failure, "DomainManagerImpl::do_deleteSO>>object not exist:%s", oid);
            append(codes, kUnknownObject);
        }
    }
    if (!accepted.oids.empty()) {
        withdrawObjects(accepted);
    }
    return summaryOf(codes);
}

} // namespace

// The parameter hides the cache accessor of the same name, so within this body objects means the
// request. The code list is allocated inside the guarded call.
std::int32_t DomainManagerImpl::createSO(const SecurityToken& token, const SOSeq& objects, longSeq_out codes) const
{
    return guarded<SM_INVALID_TOKEN, SM_DB_ERROR>("DomainManagerImpl::createSO",
                                                  [&] { return do_createSO(token, objects, allocate(codes)); });
}

std::int32_t DomainManagerImpl::deleteSO(const SecurityToken& token, const SOSeq& objects, longSeq_out codes) const
{
    return guarded<SM_INVALID_TOKEN, SM_DB_ERROR>("DomainManagerImpl::deleteSO",
                                                  [&] { return do_deleteSO(token, objects, allocate(codes)); });
}

} // namespace Nerbsm
