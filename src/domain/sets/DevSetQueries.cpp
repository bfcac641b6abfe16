// Finding device sets and what they hold.

#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"

namespace Nerbsm {
namespace {

// Turns a lookup result into a status and leaves the output untouched when nothing was found. The
// pointer leads into a cache map, so the caller must hold the lock during the copy.
int copyOut(const S_DeviceSet* found, S_DeviceSet& set)
{
    if (!found) {
        return STATUS_UNKNOWN_DEVICE_SET;
    }
    set = *found;
    return STATUS_OK;
}

} // namespace

void convertDeviceSet(const S_DeviceSet& from, DeviceSet& to)
{
    to.ID = from.ID;
    to.SeriesID = from.SeriesID;
    // The texts are handed over as null-terminated strings, so a name or description with an
    // embedded null character would end there.
    to.Name = from.Name.c_str();
    to.Desc = from.Desc.c_str();
    to.Type = from.Type;
    to.OriginalID = from.OriginalID.c_str();
}

void convertS_DeviceSet(const DeviceSet& from, S_DeviceSet& to)
{
    to.ID = from.ID;
    to.SeriesID = from.SeriesID;
    to.Name = from.Name.in();
    to.Desc = from.Desc.in();
    to.Type = from.Type;
    to.OriginalID = from.OriginalID.in();
}

// Both conditions must hold. A mirrored set of another series, or a subnet set of another type,
// counts as ordinary and lives in m_devSet.
bool DevOprSetManager::isEamDevSet(const S_DeviceSet& set)
{
    return set.Type == DeviceSetType::kMirror && set.SeriesID == kSubnetSeries;
}

// Takes no lock itself and returns a pointer into the map. The caller must hold m_lock for as long
// as it uses the pointer. Ordinary sets are searched before mirrored subnet sets.
const S_DeviceSet* DevOprSetManager::findDevSet(std::int32_t setID) const
{
    for (const DevSets* sets : {&m_devSet, &m_eamDevSet}) {
        if (const auto set = sets->find(setID); set != sets->end()) {
            return &set->second;
        }
    }
    return nullptr;
}

int DevOprSetManager::getDevSetByID(std::int32_t setID, S_DeviceSet& set) const
{
    const ReadGuard guard(m_lock);
    // The contains test narrows findDevSet to the ordinary sets; without it a mirrored subnet set
    // would be returned as well. getObjectSetByID is the variant that accepts both kinds.
    return copyOut(m_devSet.contains(setID) ? findDevSet(setID) : nullptr, set);
}

int DevOprSetManager::getObjectSetByID(std::int32_t setID, S_DeviceSet& set) const
{
    const ReadGuard guard(m_lock);
    return copyOut(findDevSet(setID), set);
}

// The name is moved out of a local copy, so the cached set keeps its own. On failure the output is
// left as it was.
int DevOprSetManager::getDeviceSetNameById(std::int32_t setID, std::wstring& name) const
{
    S_DeviceSet set;
    const int status = getObjectSetByID(setID, set);
    if (status == STATUS_OK) {
        name = std::move(set.Name);
    }
    return status;
}

// Walks the ordinary sets and converts each wide name for the comparison, so the cost grows with
// the number of sets. setID is written on a match only.
int DevOprSetManager::getDevSetIDByName(const std::string& name, std::int32_t& setID) const
{
    const ReadGuard guard(m_lock);
    for (const auto& [id, set] : m_devSet) {
        if (narrow(set.Name) == name) {
            setID = id;
            return STATUS_OK;
        }
    }
    return STATUS_UNKNOWN_DEVICE_SET;
}

int DevOprSetManager::getEAMDevSetByOriginalID(const std::string& dn, S_DeviceSet& set) const
{
    const ReadGuard guard(m_lock);
    const auto sets = m_eamDevSetsByDN.find(dn);
    // Several sets may share one DN; the first id in the index is taken. Dereferencing begin()
    // relies on eraseDevSet removing a DN together with its last set.
    return copyOut(sets == m_eamDevSetsByDN.end() ? nullptr : findDevSet(*sets->second.begin()), set);
}

int DevOprSetManager::getDefaultDeviceSet(DeviceSet& set) const
{
    const ReadGuard guard(m_lock);
    const S_DeviceSet* found = findDevSet(m_special.defaultDevSet);
    if (!found) {
        SM_TRACE(Failure, "DevOprSetManager::getDefaultDeviceSet>>there is no default device set");
        return STATUS_UNKNOWN_DEVICE_SET;
    }
    SM_TRACE(Progress, "DevOprSetManager::getDefaultDeviceSet>>ID:%d, Name:%ls, Desc:%ls", found->ID, found->Name,
             found->Desc);
    convertDeviceSet(*found, set);
    return STATUS_OK;
}

// A missing set is answered with STATUS_ERR here, whereas getDefaultDeviceSet answers
// STATUS_UNKNOWN_DEVICE_SET for the like case.
int DevOprSetManager::getAllDomainDevSet(S_DeviceSet& set) const
{
    const ReadGuard guard(m_lock);
    if (copyOut(findDevSet(m_special.allDomainDevSet), set) != STATUS_OK) {
        SM_TRACE(Failure, "DevOprSetManager::getAllDomainDevSet>>there is no all-objects-in-domain set");
        return STATUS_ERR;
    }
    return STATUS_OK;
}

// Compares the id with that of the all-objects-in-domain set. It does not look at what that set
// contains.
bool DevOprSetManager::isInDomainDevSet(std::int32_t setID) const
{
    const ReadGuard guard(m_lock);
    return setID == m_special.allDomainDevSet;
}

bool DevOprSetManager::isDevSetExist(std::int32_t setID) const
{
    const ReadGuard guard(m_lock);
    return m_devSet.contains(setID);
}

bool DevOprSetManager::isDevSetNameExist(const std::wstring& name) const
{
    const ReadGuard guard(m_lock);
    // Exact comparison, so names that differ in case alone count as different. Mirrored subnet
    // sets are left out.
    return std::ranges::any_of(m_devSet, [&](const auto& entry) { return entry.second.Name == name; });
}

bool DevOprSetManager::isRootSN(std::string_view oid) const
{
    const ReadGuard guard(m_lock);
    return oid == m_rootSNOriginalID;
}

// Reads the relations without locking, so callers hold the read guard. With withSubSets false,
// subSets stays empty, which does not mean that the set has none.
DeviceSetAllInfoEx DevOprSetManager::describe(const S_DeviceSet& set, bool withSubSets) const
{
    DeviceSetAllInfoEx info{};
    convertDeviceSet(set, info.deviceSet);
    info.members = toSequence<stringSeq>(m_devSetIDandOIDs.itemsOf(set.ID));
    if (withSubSets) {
        info.subSets = toSequence<longSeq>(m_sogSogIDs.itemsOf(set.ID));
    }
    return info;
}

// Lists the ordinary sets with their members but not their sub-sets. The guard spans the whole
// conversion, so the entries all belong to one state of the cache.
void DevOprSetManager::getAllDevSetAllInfo(DeviceSetAllInfoSeq& sets) const
{
    const ReadGuard guard(m_lock);
    sets = toSequence<DeviceSetAllInfoSeq>(m_devSet, [&](const auto& entry) {
        const DeviceSetAllInfoEx info = describe(entry.second, false);
        return DeviceSetAllInfo{info.deviceSet, info.members};
    });
}

void DevOprSetManager::getDevSetBySeriesID(std::int32_t seriesID, DeviceSetAllInfoExSeq& sets) const
{
    sets.length(0);
    const ReadGuard guard(m_lock);
    for (const auto& [setID, set] : m_devSet) {
        if (set.SeriesID == seriesID) {
            append(sets, describe(set, true));
        }
    }
}

// Yields the first ordinary set with this original ID, followed by its direct sub-sets. If set 4
// holds 8 and 9, the result has three entries: 4 with its members and sub-set ids, then 8 and 9
// with their members alone. An unknown original ID gives an empty sequence.
void DevOprSetManager::getDevSetByOriginalID(const std::string& originalID, DeviceSetAllInfoExSeq& sets) const
{
    sets.length(0);
    const ReadGuard guard(m_lock);
    const auto parent =
        std::ranges::find_if(m_devSet, [&](const auto& entry) { return entry.second.OriginalID == originalID; });
    if (parent == m_devSet.end()) {
        return;
    }
    append(sets, describe(parent->second, true));
    for (const std::int32_t subSetID : m_sogSogIDs.itemsOf(parent->first)) {
        // A sub-set id without an ordinary set behind it is traced and passed over, so the rest of
        // the answer still arrives.
        if (const auto subSet = m_devSet.find(subSetID); subSet != m_devSet.end()) {
            append(sets, describe(subSet->second, false));
        } else {
            SM_TRACE(Failure, "DevOprSetManager::getDevSetByOriginalID>>unknown sub-set %d", subSetID);
        }
    }
}

void DevOprSetManager::getSOIDByDevSet(std::int32_t setID, std::list<std::string>& oids) const
{
    const ReadGuard guard(m_lock);
    // Appends to the caller's list, whereas getSubSOIDs replaces the contents of its output.
    std::ranges::copy(m_devSetIDandOIDs.itemsOf(setID), std::back_inserter(oids));
}

void DevOprSetManager::getSubSOIDs(std::int32_t setID, std::set<std::string>& oids) const
{
    const ReadGuard guard(m_lock);
    oids = m_devSetIDandOIDs.itemsOf(setID);
}

bool DevOprSetManager::isDevSetHaveOID(std::int32_t setID, const std::string& oid) const
{
    const ReadGuard guard(m_lock);
    return m_devSetIDandOIDs.holds(setID, oid);
}

void DevOprSetManager::getSubSOGIDs(std::int32_t setID, IDSet& subSetIDs) const
{
    const ReadGuard guard(m_lock);
    subSetIDs = m_sogSogIDs.itemsOf(setID);
}

void DevOprSetManager::getParentSOGsBySubSOGID(std::int32_t setID, IDSet& parentIDs) const
{
    const ReadGuard guard(m_lock);
    // The holders are copied element by element because the caller expects an IDSet; earlier
    // contents of parentIDs are replaced.
    const auto parents = m_sogSogIDs.holdersOf(setID);
    parentIDs = IDSet(parents.begin(), parents.end());
}

bool DevOprSetManager::isRelationExist(std::int32_t parentID, std::int32_t subSetID) const
{
    const ReadGuard guard(m_lock);
    return m_sogSogIDs.holds(parentID, subSetID);
}

} // namespace Nerbsm
