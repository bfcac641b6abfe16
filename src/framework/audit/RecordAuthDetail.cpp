// The texts of the detailed audit.

#include "framework/audit/RecordAuthDetail.h"

#include "domain/sets/DevOprSetManager.h"
#include "domain/topology/SMEAMManager.h"
#include "framework/audit/AuditText.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "runtime/records/Conversions.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"

namespace Nerbsm {
namespace {

using Names = std::vector<std::wstring>;
/// The names of accesses, by class and OID.
using Accesses = std::map<objValue, std::map<std::string, Names>>;

std::wstring nameList(const Names& names)
{
    return names.empty() ? L"\n" : listed(names) + textOf(LogResult::ValueSeparator) + L'\n';
}

std::wstring separated(const std::wstring& name)
{
    return name + textOf(LogResult::LabelSeparator);
}

/// Empty when there are no lines.
std::wstring section(LogResult header, const std::wstring& lines)
{
    return lines.empty() ? L"" : textOf(header) + L'\n' + lines;
}

std::wstring listSection(LogResult header, const Names& names)
{
    return names.empty() ? L"" : section(header, nameList(names));
}

std::wstring pairSection(LogResult header, const std::map<std::wstring, Names>& pairs)
{
    std::wstring lines;
    for (const auto& [deviceSet, operationSets] : pairs) {
        lines += separated(deviceSet) + nameList(operationSets);
    }
    return section(header, lines);
}

/// How clients show a class and its accesses.
class ClassViews {
public:
    explicit ClassViews(const objValue& type)
    {
        StaticTypeViewCacheSingleton::instance()->querySMDetailedAuditInfo(
            SecurityObjType::getCClassType(type.classType), type.className, SMGlobalInfo::StaticTypeCCharWstr, m_texts);
    }

    /// The class's own text and the separator; `fallback` when it has none.
    std::wstring heading(const std::wstring& fallback = L"") const
    {
        const auto text = m_texts.find(SMGlobalInfo::StaticTypeCCharWstr);
        return text == m_texts.end() ? fallback : separated(text->second);
    }

    /// Leaves out the accesses without a text.
    std::wstring list(const Names& accesses) const
    {
        Names shown;
        for (const std::wstring& access : accesses) {
            if (const auto text = m_texts.find(access); text != m_texts.end()) {
                shown.push_back(text->second);
            }
        }
        return nameList(shown);
    }

private:
    std::map<std::wstring, std::wstring> m_texts;
};

/// The element manager's records of the objects; those that it does not answer have no label.
template <class Nodes>
Nodes lookUp(const Accesses& accesses, std::int32_t (SMEAMManager::*getDetail)(Nodes&) const)
{
    Nodes nodes;
    for (const auto& [type, objects] : accesses) {
        for (const auto& [oid, names] : objects) {
            nodes.try_emplace(oid);
        }
    }
    if (!nodes.empty()) {
        (SMEAMManagerSingleton::instance()->*getDetail)(nodes);
    }
    return nodes;
}

std::wstring labelOf(const std::string& oid, const auto& node)
{
    return widen(node.label.empty() ? oid : node.label);
}

std::wstring describeObjects(const Accesses& accesses)
{
    std::wstring lines;
    for (const auto& [type, objects] : accesses) {
        const ClassViews views(type);
        for (const auto& [oid, names] : objects) {
            lines += views.heading() + separated(widen(oid)) + views.list(names);
        }
    }
    return section(LogResult::DetailObjects, lines);
}

std::wstring describeSubnets(const Accesses& accesses)
{
    return listSection(LogResult::DetailSubnets,
                       toVector(lookUp(accesses, &SMEAMManager::getSNDetail),
                                [](const auto& subnet) { return labelOf(subnet.first, subnet.second); }));
}

std::wstring describeNEs(const Accesses& accesses)
{
    SMEAMManager::NEMap nes = lookUp(accesses, &SMEAMManager::getNEDetail);
    std::wstring lines;
    for (const auto& [type, objects] : accesses) {
        const ClassViews views(type);
        for (const auto& [oid, names] : objects) {
            lines += separated(labelOf(oid, nes[oid])) + views.list(names);
        }
    }
    return section(LogResult::DetailNEs, lines);
}

bool isSubnet(const std::string& oid)
{
    S_DeviceSet mirror;
    return DevOprSetManagerSingleton::instance()->getEAMDevSetByOriginalID(oid, mirror) == STATUS_OK;
}

} // namespace

std::wstring RecordAuthDetail::buildGroupUserDetail(std::wstring& name)
{
    const Names owners = SMRelCacheMgr::instance()->getRelations(SMRelationType::PrivateGroupToUser, name);
    if (!owners.empty()) {
        name = owners.front();
    }
    return labelled(owners.empty() ? LogResult::DetailGroup : LogResult::DetailUser, name) +
           textOf(LogResult::DetailHeadEnd) + L'\n';
}

std::wstring RecordAuthDetail::buildGroupAccessDetail(const AccessRecordSeq& records)
{
    Accesses subnets;
    Accesses nes;
    Accesses others;
    for (const AccessRecord& record : records) {
        const objValue* type = SecurityObjectCacheSingleton::instance()->findClassOf(record.objectID.in());
        if (!type) {
            SM_TRACE(Failure, "AccessCenter::insertGroupAccess>>Unknown SO:%s", record.objectID);
            continue;
        }
        const std::string oid = getIOID(type->classType, type->className, record.objectID.in());
        Accesses& kind = isSubnet(oid) ? subnets : type->classType == SMGlobalInfo::MO ? nes : others;
        const std::set<std::int32_t> ids(begin(record.accessIDs), end(record.accessIDs));
        for (const AccessType& access :
             StaticTypeCacheSingleton::instance()->getAllAccessTypeByClass(type->classType, type->className)) {
            if (ids.contains(access.getAccessID())) {
                enter(kind[*type][oid], access.getAccessName());
            }
        }
    }
    return describeObjects(others) + describeSets() + describeSubnets(subnets) + describeNEs(nes);
}

std::wstring RecordAuthDetail::describeSets() const
{
    return listSection(LogResult::DetailOperationSets, m_operationSets) +
           listSection(LogResult::DetailDeviceSets, m_deviceSets) +
           listSection(LogResult::DetailSubnetSets, m_subnetDeviceSets) +
           pairSection(LogResult::DetailDeviceSetOperations, m_deviceSetOperations) +
           pairSection(LogResult::DetailSubnetSetOperations, m_subnetDeviceSetOperations);
}

std::wstring RecordAuthDetail::buildPolicyDetail(const std::set<std::int32_t>& accessIDs)
{
    NamesByName accessesByClass;
    for (const std::int32_t id : accessIDs) {
        if (const auto access = StaticTypeCacheSingleton::instance()->getAccessType(id)) {
            enter(accessesByClass[access->getSOType().getClassName()], access->getAccessName());
        }
    }
    std::wstring lines;
    for (const auto& [className, accesses] : accessesByClass) {
        const ClassViews views({SMGlobalInfo::MO, className});
        lines += views.heading(separated(className)) + views.list(accesses);
    }
    return section(LogResult::DetailPolicies, lines);
}

} // namespace Nerbsm
