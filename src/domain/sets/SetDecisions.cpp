// What groups may do through their set grants.
//
// A decision meets the sets that cover the object with those that the operator's groups are granted, walking whichever
// side is shorter. Its cost therefore follows the smaller of the two, not the number of sets over one object.

#include <array>
#include <memory_resource>

#include "domain/sets/DevOprSetManager.h"
#include "domain/topology/SMEAMManager.h"
#include "runtime/Text.h"

namespace Nerbsm {
namespace {

using Row = SetGrants::Row;
constexpr std::int32_t kNoSet = SetGrants::kNoSet;

/// The grants of a decision's groups, each looked up once, since the walk visits a group many times. Allocates only
/// for more than `kInPlace` groups.
class GrantsOfGroups {
public:
    GrantsOfGroups(std::span<const std::int32_t> groups, const auto& grantsOf)
    {
        m_all.reserve(groups.size());
        for (const std::int32_t groupID : groups) {
            m_all.push_back({groupID, &grantsOf(groupID)});
        }
    }

    std::span<const GroupGrants> all() const { return m_all; }

private:
    static constexpr std::size_t kInPlace = 16;

    alignas(GroupGrants) std::array<std::byte, kInPlace * sizeof(GroupGrants)> m_buffer;
    std::pmr::monotonic_buffer_resource m_arena{m_buffer.data(), m_buffer.size()};
    std::pmr::vector<GroupGrants> m_all{&m_arena};
};

} // namespace

SetAnswer DevOprSetManager::checkAccess(SMGlobalInfo::SOClassType classType, std::wstring_view className,
                                        std::string_view oid, std::span<const std::int32_t> groups,
                                        std::int32_t accessID, bool managed) const
{
    const ReadGuard guard(m_lock);
    if (classType == SMGlobalInfo::APP) {
        const auto holders = m_oprSetIDandAccessIDs.holdersOf(accessID);
        return {std::ranges::any_of(groups, [&](std::int32_t groupID) {
            return SMGlobalInfo::getSupportTovinAgent() ? checkTovinAPPAccess(grantsOf(groupID), holders)
                                                        : checkAPPAccess(grantsOf(groupID), holders, className);
        })};
    }
    // Sets never give a right on an operation set itself.
    if (m_oprSet.contains(toInt(oid))) {
        return {};
    }
    const GrantsOfGroups grantees(groups,
                                  [this](std::int32_t groupID) -> const SetGrants& { return grantsOf(groupID); });
    return managed ? SetAnswer{checkVisableAccess(grantees.all(), oid)} : checkMOAccess(grantees.all(), oid, accessID);
}

/// `holders` are the operation sets that hold the access themselves.
bool DevOprSetManager::isSelfAndSubOprSetHaveAccessID(std::int32_t oprSetID,
                                                      std::span<const std::int32_t> holders) const
{
    const auto isHolder = [&](std::int32_t setID) { return std::ranges::binary_search(holders, setID); };
    return isHolder(oprSetID) || std::ranges::any_of(m_opgOpgIDs.itemsOf(oprSetID), isHolder);
}

bool DevOprSetManager::checkAPPAccess(const SetGrants& grants, std::span<const std::int32_t> holders,
                                      std::wstring_view className) const
{
    if (grants.holds({kNoSet, m_special.defaultAPPOprSet}) && className != kSecurityApplication) {
        return true;
    }
    return std::ranges::any_of(grants.rowsOn(kNoSet),
                               [&](const Row& row) { return isSelfAndSubOprSetHaveAccessID(row.second, holders); });
}

bool DevOprSetManager::checkTovinAPPAccess(const SetGrants& grants, std::span<const std::int32_t> holders) const
{
    return std::ranges::any_of(grants.rows(), [&](const Row& row) {
        return SetGrants::isPair(row) && isSelfAndSubOprSetHaveAccessID(row.second, holders);
    });
}

/// Whether one of the groups passes `test(groupID, grants, setID)` on some device set that covers the object. The test
/// passes no set on which the group holds no row.
///
/// An object may lie in thousands of sets while an operator's groups name a few, or the other way round, so the walk
/// takes the shorter side: the sets that list the object and their parents, or the device sets of the groups' rows.
/// Since the test needs a row, both sides find the same answer, and the side changes only the cost.
template <class Test>
bool DevOprSetManager::anyCoveringSet(std::string_view oid, Grantees groups, Test&& test) const
{
    const auto anyGroup = [&](std::int32_t setID) {
        return std::ranges::any_of(groups,
                                   [&](const GroupGrants& group) { return test(group.groupID, *group.grants, setID); });
    };
    for (const std::int32_t setID : {m_special.defaultDevSet, m_special.rootSNDevSet}) {
        if (setID != kNoSet && anyGroup(setID)) {
            return true;
        }
    }
    const std::span<const std::int32_t> listing = m_devSetIDandOIDs.holdersOf(oid);
    if (walkFromObjectIsShorter(listing, groups)) {
        // Only an ordinary set covers what it or its sub-sets list.
        const auto passesAsOrdinary = [&](std::int32_t setID) { return anyGroup(setID) && m_devSet.contains(setID); };
        for (const std::int32_t setID : listing) {
            if (passesAsOrdinary(setID) || std::ranges::any_of(m_sogSogIDs.holdersOf(setID), passesAsOrdinary)) {
                return true;
            }
        }
    } else {
        for (const auto& [groupID, grants] : groups) {
            const auto rows = grants->rows();
            for (auto row = rows.begin(); row != rows.end();
                 row = std::ranges::upper_bound(row, rows.end(), row->first, {}, &Row::first)) {
                const std::int32_t setID = row->first;
                if (setID != kNoSet && coversAsOrdinary(setID, listing) && test(groupID, *grants, setID)) {
                    return true;
                }
            }
        }
    }
    // The ROOT SN set has been tried already, and is often the only subnet set.
    const std::size_t tried = m_special.rootSNDevSet == kNoSet ? 0 : 1;
    return m_eamDevSet.size() > tried &&
           SMEAMManagerSingleton::instance()->anyEnclosingNode(oid, [&](std::string_view dn) {
               const auto sets = m_eamDevSetsByDN.find(dn);
               return sets != m_eamDevSetsByDN.end() && std::ranges::any_of(sets->second, anyGroup);
           });
}

/// The walk from the object tries each covering set on every group, the walk from the grants each row once. The parents
/// are counted only as far as the rows, which are few when the walk from the grants is short.
bool DevOprSetManager::walkFromObjectIsShorter(std::span<const std::int32_t> listing, Grantees groups) const
{
    std::size_t rows = 0;
    for (const GroupGrants& group : groups) {
        rows += group.grants->rows().size();
    }
    std::size_t tries = listing.size() * groups.size();
    for (auto setID = listing.begin(); tries < rows && setID != listing.end(); ++setID) {
        tries += m_sogSogIDs.holdersOf(*setID).size() * groups.size();
    }
    return tries < rows;
}

/// `listing` holds the sets that list the object.
bool DevOprSetManager::coversAsOrdinary(std::int32_t setID, std::span<const std::int32_t> listing) const
{
    const auto lists = [&](std::int32_t listingID) { return std::ranges::binary_search(listing, listingID); };
    return (lists(setID) || std::ranges::any_of(m_sogSogIDs.itemsOf(setID), lists)) && m_devSet.contains(setID);
}

bool DevOprSetManager::checkVisableAccess(Grantees groups, std::string_view oid) const
{
    return anyCoveringSet(oid, groups, [](std::int32_t, const SetGrants& grants, std::int32_t devSetID) {
        return grants.sees(devSetID);
    });
}

SetAnswer DevOprSetManager::checkMOAccess(Grantees groups, std::string_view oid, std::int32_t accessID) const
{
    const auto holders = m_oprSetIDandAccessIDs.holdersOf(accessID);
    const auto carriesAccess = [&](const Row& row) {
        return SetGrants::isPair(row) &&
               (row.second == m_special.defaultMOOprSet || isSelfAndSubOprSetHaveAccessID(row.second, holders));
    };
    SetAnswer answer;
    for (const auto& [groupID, grants] : groups) {
        if (std::ranges::any_of(grants->rowsOn(m_special.allDomainDevSet), carriesAccess)) {
            answer.allObjectsGroups.push_back(groupID);
        }
    }
    // A pair on the all-objects-in-domain set reaches whatever the group sees.
    const auto reachesAll = [&](std::int32_t groupID) {
        return std::ranges::find(answer.allObjectsGroups, groupID) != answer.allObjectsGroups.end();
    };
    answer.granted =
        anyCoveringSet(oid, groups, [&](std::int32_t groupID, const SetGrants& grants, std::int32_t devSetID) {
            return (reachesAll(groupID) && grants.sees(devSetID)) ||
                   std::ranges::any_of(grants.rowsOn(devSetID), carriesAccess);
        });
    return answer;
}

std::set<std::string> DevOprSetManager::getAllOIDByDevSetID(std::int32_t setID) const
{
    if (m_devSet.contains(setID)) {
        return m_devSetIDandOIDs.itemsWithin(setID, m_sogSogIDs);
    }
    std::set<std::string> oids;
    if (const auto subnet = m_eamDevSet.find(setID); subnet != m_eamDevSet.end()) {
        SMEAMManagerSingleton::instance()->getAllChildren(subnet->second.OriginalID, oids, oids);
    }
    return oids;
}

bool DevOprSetManager::getManagerMOOIDsByGroupS(const std::vector<std::int32_t>& groups,
                                                std::list<std::string>& oids) const
{
    const ReadGuard guard(m_lock);
    for (const std::int32_t groupID : groups) {
        const SetGrants& grants = grantsOf(groupID);
        if (grants.sees(m_special.defaultDevSet) || grants.sees(m_special.rootSNDevSet)) {
            oids = {"*"};
            return true;
        }
        for (const std::int32_t setID : grants.visibleDevSets()) {
            std::ranges::copy(getAllOIDByDevSetID(setID), std::back_inserter(oids));
        }
    }
    return false;
}

void DevOprSetManager::getSOsByGroupsAndAcc(std::int32_t groupID, const std::list<std::string>& candidates,
                                            bool managed, const IDSet& oprSetIDs, std::list<std::string>& oids,
                                            bool& everyCandidate, bool& allObjectsHit) const
{
    const ReadGuard guard(m_lock);
    const SetGrants& grants = grantsOf(groupID);
    IDSet devSetIDs;
    for (const Row& row : grants.rows()) {
        if (!managed && SetGrants::isPair(row) && oprSetIDs.contains(row.second)) {
            devSetIDs.insert(row.first);
        }
    }
    allObjectsHit = devSetIDs.contains(m_special.allDomainDevSet);
    if (managed || allObjectsHit) {
        std::ranges::copy(grants.visibleDevSets(), std::inserter(devSetIDs, devSetIDs.end()));
    }

    everyCandidate = devSetIDs.contains(m_special.defaultDevSet);
    if (everyCandidate) {
        oids = candidates;
        return;
    }
    std::set<std::string> reached;
    for (const std::int32_t setID : devSetIDs) {
        reached.merge(getAllOIDByDevSetID(setID));
    }
    // Gathered aside, since callers may pass one list as both the candidates and the result.
    std::list<std::string> found;
    std::ranges::copy_if(candidates, std::back_inserter(found),
                         [&](const std::string& oid) { return reached.contains(oid); });
    oids.splice(oids.end(), found);
}

} // namespace Nerbsm
