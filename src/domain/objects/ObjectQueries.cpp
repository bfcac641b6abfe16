// Which security objects exist, who manages them, and who holds grants on them.

#include "access/AccessCenter.h"
#include "db/mappers/SMDBSOManager.h"
#include "domain/DomainManagerImpl.h"
#include "domain/objects/StoredObject.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/iterators/SMIteratorMgr.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Conversions.h"
#include "runtime/records/Session.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {

namespace {

/// As a number of managed objects: the client's list is still current.
constexpr int kUnchanged = -1;

void checkContainerExists(const SecurityObject& container)
{
    SM_TRACE(Progress, "DomainManagerImpl::do_getSecurityObjects>>Start querying SO. SOID:%s. Class: %ls.",
             internalOIDOf(container), container.className);
    const auto rowID = findStoredObject(container);
    if (!rowID) {
        SM_TRACE(Failure, "DomainManagerImpl::do_getSecurityObjects>>Unknown object,throw SM_UNKNOWN_SECURITY_OBJECT");
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_getSecurityObjects>>Object found:%ld", *rowID);
}

std::vector<std::string> readOIDs(const SOSeq& filter, const std::string& oidPrefix)
{
    SMDBSOManager& rows = *SMDBSOManagerSingleton::instance();
    std::vector<std::int32_t> rowIDs;
    const auto classTypes =
        toVector(filter, [](const SecurityObject& entry) { return SecurityObjType::getIClassType(entry.classType); });
    SMManagerBase::handleSMDBResult(
        rows.queryIndex(classTypes, toVector(filter, &SecurityObject::className), oidPrefix, rowIDs, kNoTransaction));
    SM_TRACE(Progress, "DomainManagerImpl::do_getSecurityObjects>>Number of SO found:%ld", rowIDs.size());

    std::vector<DomainSO> objects;
    if (!rowIDs.empty()) {
        SMManagerBase::handleSMDBResult(rows.query(rowIDs, objects, kNoTransaction));
    }
    return toVector(objects, &DomainSO::getObjectID);
}

int getManagedSOByGroupFDN(std::uint64_t& iteratorID, const std::vector<std::int32_t>& groupIDs)
{
    std::list<std::string> oids;
    SMManagerBase::handleSMDBResult(AccessCenterSingleton::instance()->queryManagedSO(groupIDs, oids, kNoTransaction));
    SM_TRACE(Progress, "DomainManagerImpl::getManagedSOByGroupFDN>>the length of oids is %d", oids.size());
    iteratorID = SMIteratorMgr::instance()->addStringIter(StringIterator({oids.begin(), oids.end()}));
    SM_TRACE(Progress, "DomainManagerImpl::getManagedSOByGroupFDN>>iterator id is %u", iteratorID);
    return static_cast<int>(oids.size());
}

/// The caller holds both process-wide locks, so that the list is the one of the stamp that goes with it.
int listManagedObjects(std::int32_t userID, const std::vector<std::int32_t>& groupIDs, std::int32_t& timeStamp,
                       std::uint64_t& iteratorID, const char* caller)
{
    const auto current = static_cast<std::int32_t>(SMRelCacheMgr::instance()->getUserTimeStamp(userID));
    SM_TRACE(Progress, "DomainManagerImpl::do_getManagedSO>>Input timestamp is %d,UserID is %d,Memory timestamp is %d.",
             timeStamp, userID, current);
    if (timeStamp == current) {
        SM_TRACE(Progress, "DomainManagerImpl::%s>>not need get managed so.", caller);
        return kUnchanged;
    }
    const int count = getManagedSOByGroupFDN(iteratorID, groupIDs);
    timeStamp = current;
    return count;
}

void collectGrants(const SecurityToken& token, const SecurityObject& object, std::vector<GrantAccess>& grants)
{
    const std::string oid = internalOIDOf(object);
    SM_TRACE(Progress, "SOID:%s", oid);
    if (!SecurityObjectCacheSingleton::instance()->SOExist(oid)) {
        SM_TRACE(Warning, "DomainManagerImpl::getAccessBySO>>so %s has not existed", oid);
        return;
    }
    SMManagerBase::checkSMManageAccess(token, oid);
    SMManagerBase::handleSMDBResult(AccessCenterSingleton::instance()->queryByObject(
        SecurityObjType::getIClassType(object.classType), object.className.in(), oid, grants, kNoTransaction));
}

} // namespace

int DomainManagerImpl::getSecurityObjectsNew(const SecurityToken& token, const SOSeq& filter,
                                             const SecurityObject& container, std::int64_t& iteratorID) const
{
    checkSMToken(token);
    const QueryLocks locks;
    if (*container.className.in() != L'\0') {
        checkContainerExists(container);
    }
    std::vector<std::string> oids = readOIDs(filter, container.oid.in());
    const int count = static_cast<int>(oids.size());
    if (count == 0) {
        SM_TRACE(Failure, "DomainManagerImpl::do_getSecurityObjects>>No domain SO found");
        return 0;
    }
    iteratorID = static_cast<std::int64_t>(SMIteratorMgr::instance()->addStringIter(StringIterator(std::move(oids))));
    SM_TRACE(Progress, "DomainManagerImpl::getSecurityObjectsNew>>iterator id is %u", iteratorID);
    return count;
}

int DomainManagerImpl::getManagedSO_MDP(const SecurityToken& token, std::int32_t& timeStamp,
                                        std::uint64_t& iteratorID) const
{
    return guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_DB_ERROR>("DomainManagerImpl::getManagedSO_MDP ", [&] {
        SM_TRACE(Progress, "DomainManagerImpl::do_getManagedSO_MDP>>the TimeStamp is %d", timeStamp);
        const QueryLocks locks;
        checkSMToken(token);
        const Session session = getSessionByToken(token);
        return listManagedObjects(session.getUserID(), session.getGroups(), timeStamp, iteratorID,
                                  "do_getManagedSO_MDP");
    });
}

int DomainManagerImpl::getManagedSOByUserID(std::int32_t userID, std::int32_t& timeStamp,
                                            std::uint64_t& iteratorID) const
{
    return guarded<SM_UNKNOWN_USER, SM_DB_ERROR>("DomainManagerImpl::getManagedSOByUserID ", [&] {
        SM_TRACE(Detail, "DomainManagerImpl::do_getManagedSOByUserID>>the TimeStamp is %d", timeStamp);
        const QueryLocks locks;
        const std::wstring name = getSMCacheMgr()->getNameByID(SMClass::kUser, userID);
        if (name.empty()) {
            SM_TRACE(Failure, "DomainManagerImpl::do_getManagedSOByUserID>>User not exist, id is %d", userID);
            throw SM_UNKNOWN_USER();
        }
        return listManagedObjects(userID, getSMCacheMgr()->getGroupIDsByUser(name), timeStamp, iteratorID,
                                  "do_getManagedSOByUserID");
    });
}

void DomainManagerImpl::getIterNextSOIDs(std::uint64_t iteratorID, std::uint32_t count, SOIDSeq_out oids) const
{
    SOIDSeq& page = allocate(oids);
    SMIteratorMgr::instance()->getStringIterNext(iteratorID, count, &page);
    SM_TRACE(Progress, "DomainManagerImpl::getIterNextSOIDs>>iterator id:%u, get length:%u, actual length:%u",
             iteratorID, count, page.length());
}

void DomainManagerImpl::abortSOIDIter(std::uint64_t iteratorID) const
{
    SM_TRACE(Progress, "DomainManagerImpl::abortSOIDIter>>iterator id:%u", iteratorID);
    SMIteratorMgr::instance()->abortStringIter(iteratorID);
}

void DomainManagerImpl::getAllMOs(const SecurityToken& token, SecurityOjbectRelSeq_out classes) const
{
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_DB_ERROR, SM_USER_LOCKED>("DomainManagerImpl:: getAllMOs", [&] {
        checkSMToken(token);
        const QueryLocks locks;
        handleSMDBResult(getDBSOMgr()->queryAllMOs(allocate(classes), kNoTransaction));
    });
}

void DomainManagerImpl::getSOByCondition(const SecurityToken& token, int queryType, const char* condition,
                                         SOSeq_out objects) const
{
    constexpr int kBySeries = 0;
    guarded<SM_INVALID_TOKEN, BAD_PARAM>("DomainManagerImpl::getSOByCondition", [&] {
        SM_TRACE(Progress, "DomainManagerImpl::do_getSOByCondition>>queryType:%d queryCondition:%s.", queryType,
                 condition);
        checkSMToken(token);
        const QueryLocks locks;
        SOSeq& found = allocate(objects);
        if (queryType != kBySeries || !condition) {
            SM_TRACE(Failure, "DomainManagerImpl::do_getSOByCondition>> bad param");
            throw BAD_PARAM();
        }
        for (const SOType& type : StaticTypeCacheSingleton::instance()->getSOTypeBySeriesID(toInt(condition))) {
            const std::wstring& className = type.getClassName();
            const SecurityObjectType classType = SecurityObjType::getCClassType(type.getClassType());
            for (const auto& oid : SecurityObjectCacheSingleton::instance()->getOID(type.getClassType(), className)) {
                SM_TRACE(Progress, "DomainManagerImpl::do_getSOByCondition>>soClass:%ls, soID:%s", className, oid);
                append(found, SecurityObject{classType, className.c_str(), 0, oid.c_str()});
            }
        }
        SM_TRACE(Progress, "DomainManagerImpl::do_getSOByCondition>>return size:%d.", found.length());
    });
}

AuthInfoSeq* DomainManagerImpl::getAccessBySO(const SecurityToken& token, const SOSeq& objects) const
{
    return guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_UNKNOWN_SECURITY_OBJECT, SM_DB_ERROR, SM_USER_LOCKED>(
        "DomainManagerImpl::getAccessBySO", [&] {
            checkSMToken(token);
            checkSMAccess(token, L"getAccessBySO");
            const QueryLocks locks;
            std::vector<GrantAccess> grants;
            for (const SecurityObject& object : objects) {
                collectGrants(token, object, grants);
            }
            SM_TRACE(Progress, grants.empty() ? "DomainManagerImpl::do_getAccessBySO>>No record found"
                                              : "DomainManagerImpl::do_getAccessBySO>>Records found");
            return new AuthInfoSeq(toSequence<AuthInfoSeq>(
                grants, [](const GrantAccess& grant) { return getCAuthInfo(grant.getAccess()); }));
        });
}

void DomainManagerImpl::getAccessAndGroupRel(const SecurityToken& token, AuthInfoSeq_out grants) const
{
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_DB_ERROR, SM_USER_LOCKED>(
        "DomainManagerImpl::getAccessAndGroupRel", [&] {
            checkSMToken(token);
            const QueryLocks locks;
            handleSMDBResult(
                AccessCenterSingleton::instance()->queryAllAccessOfGroup(allocate(grants), kNoTransaction));
        });
}

} // namespace Nerbsm
