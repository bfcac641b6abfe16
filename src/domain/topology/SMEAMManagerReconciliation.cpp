/*
 * Brings the security objects for subnets and NEs in line with what the element manager lists. A
 * timer run first calls initialize, which loads the subnets and the node map, for as long as that
 * has not succeeded, and then loadEAMData, which handles the NEs. Both paths compare a fresh list
 * with the object cache, add what is new and delete what has vanished, writing to the database
 * before the cache. Subnets are handled under the change locks throughout. NEs are compared under
 * the query locks, asked about one by one with no lock taken here, and changed under the change
 * locks.
 */
#include "db/mappers/SMDBSOManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/topology/MirroredObjects.h"
#include "domain/topology/SMEAMManager.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/SMServiceState.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

constexpr std::int64_t kFirstRunDelay = 15 * kSecondsPerMinute;

SecurityObjectCache& objects()
{
    return *SecurityObjectCacheSingleton::instance();
}

std::wstring classNameOf(const EAMNE& ne)
{
    return widen(ne.secuClass);
}

std::wstring classNameOf(const EAMSN&)
{
    return kSubnetClass;
}

/// The caller holds both process-wide locks for writing.
template <class Node>
std::int32_t addSO(const char* kind, const std::vector<Node>& nodes)
{
    // The rows go to the database; the map collects what the cache may take over once the database
    // has accepted them. A node of an unknown class stays out of the map, so the cache never shows
    // an object that was not stored.
    std::vector<DomainSO> rows;
    std::map<std::string, objValue> written;
    for (const Node& node : nodes) {
        // A callback may have added the node since the comparison.
        if (objects().SOExist(node.dn, SMGlobalInfo::MO)) {
            continue;
        }
        const objValue value{SMGlobalInfo::MO, classNameOf(node)};
        rows.emplace_back(SecurityObjType(value.classType, value.className), node.dn);
        // The mapper skips an object of an unknown class.
        if (StaticTypeCacheSingleton::instance()->getSOType(value.classType, value.className)) {
            written.emplace(node.dn, value);
        }
    }
    // The database comes first: on failure the function returns before the cache is touched, and
    // the nodes still count as new in the next comparison.
    if (const SMDBResult result = SMDBSOManagerSingleton::instance()->addSO(rows); !result.succeeded()) {
        SM_TRACE(Failure, "SMEAMManager::addSO(%s)>>create so failed, err message : %s", kind, result.getDesc());
        return SMEAMManager::kFailed;
    }
    objects().AddSecurityObjectS(written);
    return 0;
}

// Deletes one object, so that a failure concerns that oid alone. The cached traces of the object
// are dropped only after the database has let it go.
bool deleteObject(const std::string& oid)
{
    std::vector<std::wstring> neUserNames;
    if (!SMDBSOManagerSingleton::instance()->delSO({oid}, neUserNames)) {
        SM_TRACE(Failure, "SMEAMManager::delSO>>cannot delete %s", oid);
        return false;
    }
    // What matters here is whether the deletion reported any NE users, not who they are.
    forgetObject(oid, !neUserNames.empty());
    SM_TRACE(Failure, "SMEAMManager::delSO>>deleted %s", oid);
    return true;
}

} // namespace

bool SMEAMManager::isStopping()
{
    const bool stopping = SMServiceState::instance()->isStopping();
    if (stopping) {
        SM_TRACE(Progress, "Service is stopping.");
    }
    return stopping;
}

// Sets two timers: one due in 15 minutes, with zero as its period, and one due at the midnight
// hour, with a period of a day.
void SMEAMManager::startTimer()
{
    scheduleTimer(kFirstRunDelay, 0);
    scheduleTimer(secondsToMidnightHour(), kSecondsPerDay);
}

int SMEAMManager::handle_timeout(const ACE_Time_Value&, const void*)
{
    SM_TRACE(Progress, "SMEAMManager::handle_timeout");
    // A failed initialize leaves the flag false, so the next timeout tries it again. The NEs are
    // refreshed in either case.
    if (!m_initialized) {
        initialize();
    }
    if (const std::int32_t status = loadEAMData()) {
        SM_TRACE(Failure, "SMEAMManager::handle_timeout>>refresh fail:%d", status);
    }
    // ACE cancels a timer whose handler returns -1, so a failed refresh is traced and 0 is
    // returned to keep the daily timer alive.
    return 0;
}

// Holds the change locks over all three steps and stops at the first that fails. The flag is set
// last, so a partial load is repeated as a whole.
std::int32_t SMEAMManager::initialize()
{
    const ChangeLocks locks;
    if (const std::int32_t status = getNotManagedTypeID()) {
        SM_TRACE(Failure, "SMEAMManager::initialize>>Fail to get not managed type ids from EAM, errcode:%d!", status);
        return status;
    }
    if (const std::int32_t status = loadSNs()) {
        SM_TRACE(Failure, "SMEAMManager::initialize>>Fail to load sns from EAM, errcode:%d!", status);
        return status;
    }
    if (const std::int32_t status = buildEAMNodeMap()) {
        SM_TRACE(Failure, "SMEAMManager::initialize>>Fail to load node from EAM, errcode:%d!", status);
        return status;
    }
    m_initialized = true;
    return 0;
}

// The caller holds the change locks. A failed deletion does not end the loop: if the second of
// three oids fails, the first and third are still deleted and the result is kFailed. A stopping
// service ends the loop with 0.
std::int32_t SMEAMManager::delSO(const std::vector<std::string>& oids)
{
    std::int32_t status = 0;
    for (const std::string& oid : oids) {
        if (isStopping()) {
            return 0;
        }
        if (!deleteObject(oid)) {
            status = kFailed;
        }
    }
    return status;
}

std::int32_t SMEAMManager::loadSNs() const
{
    SNMap subnets;
    const std::int32_t read = getSNs(subnets);
    SM_TRACE(Progress, "SMEAMManager::loadSNs>>sn number ==== %d", subnets.size());
    // This must come before the comparison: an empty or partial list from a failed read would make
    // existing subnets look vanished and have them deleted.
    if (read != 0) {
        SM_TRACE(Failure, "SMEAMManager::loadSNs>>getSNs failed, errcode:%d", read);
        return read;
    }
    std::vector<EAMSN> added;
    std::vector<std::string> vanished;
    objects().filterSN(subnets, added, vanished);

    SM_TRACE(Progress, "SMEAMManager::loadSNs>>addSO(SN) ==== %d", added.size());
    if (const std::int32_t status = addSO("SN", added)) {
        SM_TRACE(Failure, "SMEAMManager::loadSNs>>addSO(SN) failed, errcode:%d", status);
        return status;
    }
    SM_TRACE(Progress, "SMEAMManager::loadSNs>>delSO(SN) ==== %d", vanished.size());
    if (const std::int32_t status = delSO(vanished)) {
        SM_TRACE(Failure, "SMEAMManager::loadSNs>>delSO(SN) failed, errcode:%d", status);
        return status;
    }
    // Reached only when additions and deletions both succeeded, so the device sets are matched
    // against objects that are already up to date.
    const std::int32_t status = DevOprSetManagerSingleton::instance()->synSNDeviceSet(subnets);
    if (status != 0) {
        SM_TRACE(Failure, "SMEAMManager::loadSNs>>syn sn device set failed, errcode:%d", status);
    }
    return status;
}

std::int32_t SMEAMManager::loadEAMData() const
{
    NEMap nes;
    const std::int32_t read = getNEs(nes);
    SM_TRACE(Progress, "SMEAMManager::loadEAMData>>ne number ==== %d", nes.size());
    if (read != 0) {
        return read;
    }
    std::vector<EAMNE> added;
    std::vector<std::string> vanished;
    {
        // The locks end with this block, because the questions to the element manager that follow
        // may take long. The cache can change meanwhile, which is why addSO looks for each object
        // again.
        const QueryLocks locks;
        objects().filterMO(nes, added, vanished);
    }
    const std::int32_t status = addNewNEs(added);
    // Deletions wait for a run in which the additions succeed.
    return status != 0 ? status : deleteVanishedNEs(vanished);
}

std::int32_t SMEAMManager::addNewNEs(const std::vector<EAMNE>& candidates) const
{
    std::vector<EAMNE> confirmed;
    for (const EAMNE& ne : candidates) {
        if (isStopping()) {
            // Nothing has been written at this point, so stopping here drops the confirmed NEs
            // too, and a later run finds them again.
            return 0;
        }
        // Only a clear Absent keeps an NE out. Any other answer lets it in, since the list just
        // read did contain it; deleteVanishedNEs is stricter.
        if (isNEExist(ne.dn) == Existence::Absent) {
            SM_TRACE(Progress, "SMEAMManager::loadEAMData>>NE FDN:%s not exist in EAM", ne.dn);
        } else {
            confirmed.push_back(ne);
        }
    }
    const ChangeLocks locks;
    SM_TRACE(Progress, "SMEAMManager::loadEAMData>>addSO ==== %d", confirmed.size());
    const std::int32_t status = addSO("NE", confirmed);
    if (status != 0) {
        SM_TRACE(Failure, "SMEAMManager::loadEAMData>>addSO failed, errcode:%d", status);
    }
    return status;
}

std::int32_t SMEAMManager::deleteVanishedNEs(const std::vector<std::string>& candidates) const
{
    std::vector<std::string> confirmed;
    for (const std::string& oid : candidates) {
        if (isStopping()) {
            return 0;
        }
        // An NE loses its object and its grants only on the element manager's word, never for want of an answer.
        const Existence existence = isNEExist(oid);
        // With three candidates answered Absent, Present and neither, only the first is deleted.
        // The third keeps its object and can come up again in the next run.
        if (existence == Existence::Absent) {
            confirmed.push_back(oid);
        } else if (existence == Existence::Present) {
            SM_TRACE(Progress, "SMEAMManager::loadEAMData>>NE FDN:%s exists in EAM", oid);
        }
    }
    const ChangeLocks locks;
    SM_TRACE(Progress, "SMEAMManager::loadEAMData>>delSO ==== %d", confirmed.size());
    const std::int32_t status = delSO(confirmed);
    if (status != 0) {
        SM_TRACE(Failure, "SMEAMManager::loadEAMData>>delSO failed, errcode:%d", status);
    }
    return status;
}

} // namespace Nerbsm
