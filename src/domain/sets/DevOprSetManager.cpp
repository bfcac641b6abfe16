// Loading and dumping the set cache.

#include "domain/sets/DevOprSetManager.h"

#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBSOEngine.h"
#include "platform/log/Trace.h"

namespace Nerbsm {
namespace {

bool wasRead(bool succeeded, const char* operation, const char* what)
{
    if (!succeeded) {
        SM_TRACE(Failure, "DevOprSetManager::%s>>database error when reading the %s", operation, what);
    }
    return succeeded;
}

bool isApplicationType(std::int16_t type)
{
    return type == OperationSetType::kAPP || type == OperationSetType::kDefaultAPP ||
           type == OperationSetType::kDefaultSecurity;
}

template <class Item>
void dumpContents(const char* format, const SetContents<Item>& contents)
{
    for (const auto& [setID, items] : contents.all()) {
        for (const Item& item : items) {
            SM_TRACE(Progress, format, setID, item);
        }
    }
}

void dumpSet(const char* kind, const S_DeviceSet* set)
{
    if (set) {
        SM_TRACE(Progress, "DevOprSetManager::dump>>%s ID:%d, Name:%ls, Desc:%ls, Type:%d, OriginalID:%s", kind,
                 set->ID, set->Name, set->Desc, set->Type, set->OriginalID);
    }
}

void dumpSet(const char* kind, const SMOperationSetBasicInfo* set)
{
    if (set) {
        SM_TRACE(Progress, "DevOprSetManager::dump>>%s ID:%d, type:%d, Name:%ls, Desc:%ls", kind, set->ID, set->type,
                 set->Name, set->Desc);
    }
}

void dumpGrants(std::int32_t groupID, const DevOprAccRelation& grants)
{
    for (const std::int32_t setID : grants.VisibleDevSet) {
        SM_TRACE(Progress, "DevOprSetManager::dump>>group %d sees device set %d", groupID, setID);
    }
    for (const std::int32_t setID : grants.AppOprSet) {
        SM_TRACE(Progress, "DevOprSetManager::dump>>group %d holds application operation set %d", groupID, setID);
    }
    for (const auto& [devSetID, oprSetIDs] : grants.DevMOOprRelation) {
        for (const std::int32_t oprSetID : oprSetIDs) {
            SM_TRACE(Progress, "DevOprSetManager::dump>>group %d holds on device set %d operation set %d", groupID,
                     devSetID, oprSetID);
        }
    }
}

} // namespace

int DevOprSetManager::loadAllInfo()
{
    bool complete = true;
    const auto note = [&](bool succeeded, const char* what) { complete &= wasRead(succeeded, "loadAllInfo", what); };

    DevSets ordinary;
    DevSets subnets;
    note(SMDBEngine::getDevSets(ordinary, subnets), "device sets");
    const bool haveDevSets = complete;
    SM_TRACE(Progress, "DevOprSetManager::loadAllInfo>>number of device sets: %d", ordinary.size());
    SetContents<std::int32_t>::ItemsBySet subDevSets;
    note(SMDBEngine::loadSOGSOGRel(subDevSets) == STATUS_OK, "nesting of device sets");
    SetContents<std::string>::ItemsBySet members;
    note(SMDBEngine::getAllDevSetSORelations(members) == STATUS_OK, "members of device sets");
    std::vector<SMOperationSetBasicInfo> oprSetRows;
    note(SMDBEngine::getOprSets(oprSetRows) == STATUS_OK, "operation sets");
    SetContents<std::int32_t>::ItemsBySet accesses;
    note(SMDBEngine::getAllOprSetAccessIDRelations(accesses) == STATUS_OK, "accesses of operation sets");
    SetContents<std::int32_t>::ItemsBySet subOprSets;
    note(SMDBEngine::loadOPGOPGRel(subOprSets) == STATUS_OK, "nesting of operation sets");
    OprSets oprSets = indexOprSets(oprSetRows);
    std::optional<GrantsByGroup> grants = loadGroupDevOprRelation(oprSets);
    note(grants.has_value(), "grants of groups");
    SetContents<std::string> indexedMembers(std::move(members));

    {
        CacheEdit edit(m_lock);
        // Only an empty cache is better off with a part: a loaded one would lose rights that are still stored.
        if (!complete && !m_oprSet.empty()) {
            return STATUS_ERR;
        }
        replaceDevSets(edit, std::move(ordinary), subnets);
        edit.assign(m_devSetIDandOIDs, std::move(indexedMembers));
        edit.assign(m_sogSogIDs, SetContents<std::int32_t>(std::move(subDevSets)));
        edit.assign(m_oprSet, std::move(oprSets));
        edit.assign(m_nextOprSetPosition, oprSetRows.size());
        edit.assign(m_oprSetIDandAccessIDs, SetContents<std::int32_t>(std::move(accesses)));
        edit.assign(m_opgOpgIDs, SetContents<std::int32_t>(std::move(subOprSets)));
        edit.assign(m_groupOprDevAccs, std::move(grants).value_or(GrantsByGroup()));
        loadDefaultDevSet(edit);
        loadDefaultOPG(edit, oprSetRows);
    }

    // After a failed read the set only seems to be missing, and a second one would be made.
    if (haveDevSets) {
        ensureAllDomainDevSet();
    }
    return complete ? STATUS_OK : STATUS_ERR;
}

void DevOprSetManager::replaceDevSets(CacheEdit& edit, DevSets ordinary, const DevSets& subnets)
{
    edit.assign(m_devSet, std::move(ordinary));
    edit.assign(m_eamDevSet, {});
    edit.assign(m_eamDevSetsByDN, {});
    for (const auto& [setID, set] : subnets) {
        enterDevSet(edit, set);
    }
    if (!m_eamDevSet.contains(m_special.rootSNDevSet)) {
        edit.assign(m_special.rootSNDevSet, SetGrants::kNoSet);
    }
}

void DevOprSetManager::loadDefaultDevSet(CacheEdit& edit)
{
    const auto lastOfType = [&](short type) {
        std::int32_t last = SetGrants::kNoSet;
        for (const auto& [setID, set] : m_devSet) {
            last = set.Type == type ? setID : last;
        }
        return last;
    };
    edit.assign(m_special.defaultDevSet, lastOfType(DeviceSetType::kDefault));
    edit.assign(m_special.allDomainDevSet, lastOfType(DeviceSetType::kAllInDomain));
}

void DevOprSetManager::loadDefaultOPG(CacheEdit& edit, const std::vector<SMOperationSetBasicInfo>& sets)
{
    const auto lastOfType = [&](short type) {
        const auto last = std::ranges::find(sets.rbegin(), sets.rend(), type, &SMOperationSetBasicInfo::type);
        return last == sets.rend() ? SetGrants::kNoSet : last->ID;
    };
    edit.assign(m_special.defaultMOOprSet, lastOfType(OperationSetType::kDefaultMO));
    edit.assign(m_special.defaultAPPOprSet, lastOfType(OperationSetType::kDefaultAPP));
    edit.assign(m_special.defaultSecurityOprSet, lastOfType(OperationSetType::kDefaultSecurity));
}

int DevOprSetManager::refreshOprSetCache()
{
    std::vector<SMOperationSetBasicInfo> rows;
    SetContents<std::int32_t>::ItemsBySet accesses;
    if (!wasRead(SMDBEngine::getOprSets(rows) == STATUS_OK &&
                     SMDBEngine::getAllOprSetAccessIDRelations(accesses) == STATUS_OK,
                 "refreshOprSetCache", "operation sets")) {
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    edit.assign(m_oprSet, indexOprSets(rows));
    edit.assign(m_nextOprSetPosition, rows.size());
    edit.assign(m_oprSetIDandAccessIDs, SetContents<std::int32_t>(std::move(accesses)));
    return STATUS_OK;
}

int DevOprSetManager::refreshUserGroupRightCache()
{
    ReadGuard guard(m_lock);
    const OprSets oprSets = m_oprSet;
    guard.release();

    std::optional<GrantsByGroup> grants = loadGroupDevOprRelation(oprSets);
    if (!grants) {
        wasRead(false, "refreshUserGroupRightCache", "grants of groups");
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    edit.assign(m_groupOprDevAccs, std::move(*grants));
    return STATUS_OK;
}

DevOprSetManager::OprSets DevOprSetManager::indexOprSets(const std::vector<SMOperationSetBasicInfo>& sets)
{
    OprSets indexed;
    for (const SMOperationSetBasicInfo& set : sets) {
        indexed.try_emplace(set.ID, OprSet{set, indexed.size()});
    }
    return indexed;
}

std::optional<DevOprSetManager::GrantsByGroup> DevOprSetManager::loadGroupDevOprRelation(const OprSets& oprSets)
{
    std::vector<SMGroupDevOprRelation> stored;
    if (SMDBEngine::getAllGroupOprSetRelations(stored) != STATUS_OK) {
        return std::nullopt;
    }
    const auto isApplicationSet = [&](std::int32_t setID) {
        const auto set = oprSets.find(setID);
        return setID != SetGrants::kNoSet && set != oprSets.end() && isApplicationType(set->second.info.type);
    };
    std::map<std::int32_t, Rows> rowsByGroup;
    for (const auto& [groupID, devSetID, oprSetID] : stored) {
        if (devSetID != SetGrants::kNoSet || isApplicationSet(oprSetID)) {
            rowsByGroup[groupID].emplace_back(devSetID, oprSetID);
        }
    }
    GrantsByGroup grants;
    for (const auto& [groupID, rows] : rowsByGroup) {
        grants[groupID].add(rows);
    }
    return grants;
}

bool DevOprSetManager::isSeriesIDExist(std::int32_t seriesID)
{
    return SMDBSOEngine::isSeriesExist(seriesID);
}

void DevOprSetManager::dump() const
{
    SM_TRACE(Progress, "DevOprSetManager::dump>>Begin dump");
    const ReadGuard guard(m_lock);
    for (const auto& [setID, set] : m_devSet) {
        dumpSet("device set", &set);
    }
    dumpContents("DevOprSetManager::dump>>device set %d has member %s", m_devSetIDandOIDs);
    dumpContents("DevOprSetManager::dump>>device set %d has sub-set %d", m_sogSogIDs);
    dumpSet("default device set", findDevSet(m_special.defaultDevSet));

    std::vector<SMOperationSetBasicInfo> oprSets;
    getAllOprSetInfo(oprSets);
    for (const SMOperationSetBasicInfo& set : oprSets) {
        dumpSet("operation set", &set);
    }
    dumpContents("DevOprSetManager::dump>>operation set %d has sub-set %d", m_opgOpgIDs);
    dumpContents("DevOprSetManager::dump>>operation set %d has access %d", m_oprSetIDandAccessIDs);
    dumpSet("default application operation set", findOprSet(m_special.defaultAPPOprSet));
    dumpSet("default MO operation set", findOprSet(m_special.defaultMOOprSet));
    dumpSet("default security operation set", findOprSet(m_special.defaultSecurityOprSet));

    for (const auto& [setID, set] : m_eamDevSet) {
        dumpSet("subnet device set", &set);
    }
    for (const std::int32_t groupID : groupsWithGrant([](const SetGrants::Row&) { return true; })) {
        dumpGrants(groupID, grantsOf(groupID).byKind());
    }
    SM_TRACE(Progress, "DevOprSetManager::dump>>End dump");
}

} // namespace Nerbsm
