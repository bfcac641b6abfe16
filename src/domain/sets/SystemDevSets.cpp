// The device sets that the system keeps itself: one for each subnet, and the all-objects-in-domain set.

#include "db/core/IDGenerator.h"
#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/topology/SMEAMManager.h"
#include "platform/config/ConfigAdapter.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/records/AccessRecords.h"
#include "runtime/settings/SMXMLParser.h"

namespace Nerbsm {
namespace {

struct AllDomainTexts {
    std::optional<std::wstring> name;
    std::optional<std::wstring> description;
};

/// Nothing when the file cannot be opened.
std::optional<AllDomainTexts> readAllDomainTexts()
{
    const std::filesystem::path path = SMXMLParser::localeFile("sm.xml");
    ConfigAdapter file;
    if (file.init(path) != ConfigAdapter::kDone) {
        SM_TRACE(Failure, "DevOprSetManager>>cannot open %s", path);
        return std::nullopt;
    }
    const auto read = [&](const char* key) -> std::optional<std::wstring> {
        std::string text;
        if (const int code = file.getSysParam("/SM/defaultAllDomainDevSet", key, text); code != ConfigAdapter::kDone) {
            SM_TRACE(Failure, "DevOprSetManager>>cannot read %s, error code %d", key, code);
            return std::nullopt;
        }
        return widen(text);
    };
    return AllDomainTexts{read("AllDomainDevSet"), read("AllDomainDevSetDes")};
}

/// The rows that let every SSA group manage the set; nothing when the database fails.
std::optional<std::vector<DBContentOfAccess>> grantsOfSSAGroups(std::int32_t setID)
{
    std::map<std::int32_t, SMUserGroupInfo> groups;
    std::int32_t classID = 0;
    if (SMDBEngine::getAllGroupsName(groups) != STATUS_OK ||
        SMDBEngine::getIDfromStaticTypeTable("SMDevsetAPP", classID) != STATUS_OK) {
        return std::nullopt;
    }
    const AccessSegments managedRight{{0, {1, 0, 0, 0}}};
    std::vector<DBContentOfAccess> rows;
    for (const auto& [groupID, group] : groups) {
        if (group.groupType == SSA_GROUP) {
            rows.push_back({classID, std::to_string(setID), groupID, managedRight});
        }
    }
    return rows;
}

} // namespace

int DevOprSetManager::synSNDeviceSet(const std::map<std::string, EAMSN>& subnets)
{
    std::vector<S_DeviceSet> created;
    std::vector<S_DeviceSet> vanished;
    {
        const ReadGuard guard(m_lock);
        for (const auto& [dn, subnet] : subnets) {
            if (!m_eamDevSetsByDN.contains(dn)) {
                created.push_back({0, widen(subnet.label), L"", DeviceSetType::kMirror, dn, kSubnetSeries});
            }
        }
        for (const auto& [setID, set] : m_eamDevSet) {
            if (!subnets.contains(set.OriginalID)) {
                vanished.push_back(set);
            }
        }
    }

    if (!createSubnetSets(created)) {
        SM_TRACE(Failure, "DevOprSetManager::synSNDeviceSet>>database error when creating the sets of new subnets");
        return STATUS_ERR;
    }
    for (const S_DeviceSet& set : vanished) {
        if (IDList groups; deleteDeviceSet(set, groups) != STATUS_OK) {
            SM_TRACE(Failure, "DevOprSetManager::synSNDeviceSet>>database error when deleting set %d", set.ID);
            return STATUS_ERR;
        }
        SM_TRACE(Progress, "DevOprSetManager::synSNDeviceSet>>deleted set %d of %s", set.ID, set.OriginalID);
    }
    loadROOTSN();
    return STATUS_OK;
}

bool DevOprSetManager::createSubnetSets(std::vector<S_DeviceSet>& sets)
{
    for (S_DeviceSet& set : sets) {
        set.ID = IDGeneratorSingleton::instance()->get();
    }
    if (!SMDBEngine::BulkCreateDevSet(sets)) {
        return false;
    }
    CacheEdit edit(m_lock);
    for (const S_DeviceSet& set : sets) {
        SM_TRACE(Progress, "DevOprSetManager::synSNDeviceSet>>created set %d of %s, named %ls", set.ID, set.OriginalID,
                 set.Name);
        enterDevSet(edit, set);
    }
    return true;
}

void DevOprSetManager::loadROOTSN()
{
    CacheEdit edit(m_lock);
    if (S_DeviceSet root; getEAMDevSetByOriginalID(kRootDN, root) == STATUS_OK) {
        edit.assign(m_special.rootSNDevSet, root.ID);
        edit.assign(m_rootSNOriginalID, root.OriginalID);
    }
}

void DevOprSetManager::ensureAllDomainDevSet()
{
    if (S_DeviceSet set; getDevSetByID(specialSets().allDomainDevSet, set) == STATUS_OK) {
        updateDomainDevInfo(set);
    } else {
        const bool created = createAllDomainDevSet() == STATUS_OK;
        SM_TRACE(Failure, "DevOprSetManager::loadAllInfo>>the all-objects-in-domain set %s",
                 created ? "was created" : "could not be created");
    }
}

int DevOprSetManager::createAllDomainDevSet()
{
    const auto texts = readAllDomainTexts();
    if (!texts) {
        return STATUS_ERR;
    }
    S_DeviceSet set;
    set.ID = IDGeneratorSingleton::instance()->get();
    set.Name = texts->name.value_or(L"All Objects in Domain");
    set.Desc = texts->description.value_or(L"All objects in domain");
    set.Type = DeviceSetType::kAllInDomain;
    const auto grants = grantsOfSSAGroups(set.ID);
    if (!grants || SMDBEngine::SSACreateDevSet(*grants, set) != STATUS_OK) {
        SM_TRACE(Failure, "DevOprSetManager::createAllDomainDevSet>>database error");
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    enterDevSet(edit, set);
    edit.assign(m_special.allDomainDevSet, set.ID);
    return STATUS_OK;
}

// A text that is refused stays as it was: the set is usable under its old name.
void DevOprSetManager::updateDomainDevInfo(const S_DeviceSet& set)
{
    const auto [name, description] = readAllDomainTexts().value_or(AllDomainTexts());
    if (name && *name != set.Name) {
        SM_TRACE(Failure, "DevOprSetManager::updateDomainDevInfo>>the name changes to %ls", *name);
        modifyDevSetName(set.ID, *name);
    }
    if (description && *description != set.Desc) {
        SM_TRACE(Failure, "DevOprSetManager::updateDomainDevInfo>>the description changes to %ls", *description);
        modifyDevSetDsc(set.ID, *description);
    }
}

} // namespace Nerbsm
