// The grants that groups receive on a new security object without anybody granting them.

#include <algorithm>
#include <set>

#include "access/AccessCenter.h"
#include "access/AccessRule.h"
#include "access/MOTypeAccessMgr.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

// SQL condition handed to readAccessRules; the trailing % matches any setting group whose name
// starts with this path.
constexpr const char* kCriterion = "tbl_setting_group.name  like '/nerb/security/smgrant/AutoGrant/%'";
// Last field of the rows built here. planGrant in AccessCenterChanges.cpp uses the same 1 for rows
// to insert and 0 for rows to rewrite.
constexpr std::int32_t kNewRow = 1;

/// Whether the rule is one for a named managed-object class.
bool appliesToManagedObjects(const AccessRule& rule)
{
    // One type other than "MO" is enough to reject the rule: {"MO", "APP"} gives a count of 1
    // against a size of 2. An empty list fails this test and the next one, so it ends in false as
    // well.
    if (!rule.securityTypes.empty() && std::ranges::count(rule.securityTypes, "MO") != std::ssize(rule.securityTypes)) {
        SM_TRACE(Progress, "AccessCenter::acquireGrantInfo>>Get Application type,process next!");
    } else if (!rule.securityTypes.empty() && !rule.className.empty()) {
        // acquireGrantInfo depends on both conditions: it traces securityTypes.front(), which
        // needs a non-empty list, and uses the class name as the key of m_grantRules.
        return true;
    }
    SM_TRACE(Progress, "Class Name = %ls", rule.className);
    return false;
}

// Collects the managed right of a managed-object class and then the accesses named by the rules.
// The result is empty when there is neither a managed right nor a known name, and
// processAutoGrantAcc tests for that.
AccessSegments bitsOfRules(const SOType& type, const std::vector<std::wstring>& accessNames)
{
    const StaticTypeCache& catalogue = *StaticTypeCacheSingleton::instance();
    AccessSegments bits;
    if (type.getClassType() == SMGlobalInfo::MO) {
        // An ID of 0 counts as "no managed right". The step does not look at accessNames, so a
        // managed-object class without any rule can still yield bits.
        if (const std::int32_t managedRight = catalogue.getMOManagedAccessID(type.getTypeID()); managedRight != 0) {
            type.grantAccess(bits, managedRight, SOType::kGrant);
        }
    }
    for (const std::wstring& name : accessNames) {
        // This name stands for the whole class. It is granted through the type's own ID instead of
        // an access ID, and the names after it would add nothing, hence the break.
        if (name == SMGlobalInfo::StaticTypeCCharWstr) {
            type.grantAccess(bits, type.getTypeID(), SOType::kGrant);
            break;
        }
        // A name that the catalogue does not know is traced and passed over; the remaining names
        // still count.
        if (const auto access = catalogue.getAccessType(type.getClassType(), type.getClassName(), name)) {
            type.grantAccess(bits, access->getAccessID(), SOType::kGrant);
        } else {
            SM_TRACE(Failure,
                     "AccessCenter::processAutoGrantAcc>>Auto grant access failSOClassName is %ls, AccessName is %ls",
                     type.getClassName(), name);
        }
    }
    return bits;
}

// The counterpart of bitsOfRules for autoGrantNewMOTypeAcc: the access IDs come from
// MOTypeAccessMgr for this one group, not from the configured rules, so two groups can get
// different bits on the same object.
AccessSegments bitsOfNewObjectPolicy(const SOType& type, std::int32_t groupID)
{
    std::set<std::int32_t> accessIDs;
    MOTypeAccessMgrSingleton::instance()->getNewMOTypeAccByGroup(groupID, accessIDs);
    AccessSegments bits;
    for (const std::int32_t accessID : accessIDs) {
        type.grantAccess(bits, accessID, SOType::kGrant);
    }
    return bits;
}

// A later row replaces an earlier one of the same group: rows for groups 5, 7 and 5 give two
// entries, and the one for 5 holds the third row. The key leaves out the object, so the rows
// passed in should all concern the same one.
std::map<std::int32_t, DBContentOfAccess> lastRowOfEachGroup(const AccessCenter::Rows& rows)
{
    std::map<std::int32_t, DBContentOfAccess> byGroup;
    for (const DBContentOfAccess& row : rows) {
        byGroup.insert_or_assign(row.GroupID, row);
    }
    return byGroup;
}

} // namespace

// Fills m_grantRules, which getGrantInfo reads later. Names are appended to what the map already
// holds for a class, so several rules for one class add up in the order they were read.
short AccessCenter::acquireGrantInfo()
{
    SM_TRACE(Progress, "AccessCenter::acquireGrantInfo>>Get System Configurator Success");
    const auto rules = readAccessRules(kCriterion, "AccessCenter::acquireGrantInfo", "Static Info");
    // A failed read returns before the map is touched, so earlier rules stay in force.
    if (!rules) {
        return SMGlobalInfo::FAILURE;
    }
    for (const AccessRule& rule : *rules) {
        if (!appliesToManagedObjects(rule)) {
            continue;
        }
        for (const std::wstring& name : rule.accessNames) {
            m_grantRules[rule.className].push_back(name);
            SM_TRACE(Progress, "AccessCenter::acquireGrantInfo>>Get SOType:%s. SOName:%ls. AccName:%ls.",
                     rule.securityTypes.front(), rule.className, name);
            // bitsOfRules stops at this name too, so the names behind it in the same rule need not
            // be stored.
            if (name == SMGlobalInfo::StaticTypeCCharWstr) {
                break;
            }
        }
    }
    return SMGlobalInfo::SUCCESS;
}

// Gives a copy of the names. A class without rules yields an empty list, not an error, and find
// keeps the lookup from adding an entry to the map.
std::vector<std::wstring> AccessCenter::getGrantInfo(const std::wstring& className) const
{
    const auto rules = m_grantRules.find(className);
    return rules == m_grantRules.end() ? std::vector<std::wstring>() : rules->second;
}

// The bits depend on the type alone, so they are computed once and shared by the rows of all
// groups. Rows are appended; clearing them is left to the caller.
void AccessCenter::processAutoGrantAcc(const SOType& type, const std::list<std::int32_t>& groups,
                                       const std::string& oid, Rows& rows) const
{
    const AccessSegments bits = bitsOfRules(type, getGrantInfo(type.getClassName()));
    if (bits.empty()) {
        return; // the table cannot hold such a row, so the cache must not either
    }
    for (const std::int32_t groupID : groups) {
        rows.push_back({type.getTypeID(), oid, groupID, bits, kNewRow});
    }
}

// Looks the class up as a managed object and replaces the contents of rows. With an unknown class
// it returns before the clear, and rows keeps what the caller passed in.
void AccessCenter::autoGrantAccToGroups(const std::string& className, const std::list<std::int32_t>& groups,
                                        const std::string& oid, Rows& rows) const
{
    const auto type = StaticTypeCacheSingleton::instance()->getSOType(SMGlobalInfo::MO, widen(className));
    if (!type) {
        SM_TRACE(Failure, "AccessCenter::autoGrantAccToGroups>>Unknown object class:%s", className);
        return;
    }
    rows.clear();
    processAutoGrantAcc(*type, groups, oid, rows);
}

// Gives a new object's grants to the groups that MOTypeAccessMgr names for its class, provided
// they also hold the managed right on the parent. Rows is emptied first, whereas groups is only
// added to.
void AccessCenter::autoGrantNewMOTypeAcc(const std::string& parentOID, const std::string& className,
                                         const std::string& oid, std::list<std::int32_t>& groups, Rows& rows) const
{
    rows.clear();
    SM_TRACE(Failure, "AccessCenter::autoGrantNewMOTypeAcc>>auto Grant New MO Type is :%s", className);
    const StaticTypeCache& catalogue = *StaticTypeCacheSingleton::instance();
    const auto type = catalogue.getSOType(SMGlobalInfo::MO, widen(className));
    if (!type) {
        SM_TRACE(Failure, "AccessCenter::autoGrantNewMOTypeAcc>>Unknown object class:%s", className);
        return;
    }
    // The parent's class is needed for the access check below. The lookup comes before the root
    // test, so an unknown parent ends the call even if it would count as root.
    const auto parent = SecurityObjectCacheSingleton::instance()->findClassOf(parentOID);
    if (!parent) {
        SM_TRACE(Failure, "AccessCenter::autoGrantNewMOTypeAcc>>Unknown SO:%s", parentOID);
        return;
    }

    std::set<std::int32_t> candidates;
    MOTypeAccessMgrSingleton::instance()->getNewMOTypeGroups(catalogue.getMOManagedAccessID(type->getTypeID()),
                                                             candidates);
    // Under a root parent the check of the parent's managed right is skipped for all candidates.
    // The answer does not depend on the group, so it is fetched once before the loop.
    const bool underRoot = DevOprSetManagerSingleton::instance()->isRootSN(parentOID);
    for (const std::int32_t groupID : candidates) {
        if (!underRoot &&
            !checkUserGroupAccess(groupID, parentOID, parent->className, SMGlobalInfo::getManagedRight())) {
            SM_TRACE(Progress, "AccessCenter::autoGrantNewMOTypeAcc>>no parent acc:%s, %d", parentOID, groupID);
            continue;
        }
        // The row and the group are added in the same pass, so the groups appended by this call
        // stand in the same order as the rows.
        rows.push_back({type->getTypeID(), oid, groupID, bitsOfNewObjectPolicy(*type, groupID), kNewRow});
        groups.push_back(groupID);
    }
}

// Grants a new object to the creator's private group and to the groups found as managing. The
// output arguments are written after the last early return, so a call that gives up leaves them
// unchanged.
void AccessCenter::autoGrantNEAccToGroup(const std::string& className, const std::string& oid,
                                         const std::string& creator, short transID, std::int32_t& userID, Rows& rows,
                                         std::int32_t& privateGroupID, std::vector<std::int32_t>& groups)
{
    const std::wstring userName = widen(creator);
    // The super user gets no automatic grants, and no private group is looked up or created for
    // that account.
    if (userName == SMGlobalInfo::getSuperUser()) {
        SM_TRACE(Progress, "AccessCenter::autoGrantNEAccToGroup>>Creator is super user");
        return;
    }
    const std::int32_t creatorID = getSMCacheMgr()->getIDByName(SMClass::kUser, userName);
    // An ID of 0 is taken to mean that the cache does not know the user.
    if (creatorID == 0) {
        return;
    }
    const std::optional<std::int32_t> ownGroup = ensurePrivateGroup(userName, creatorID);
    if (!ownGroup) {
        return;
    }
    std::vector<std::int32_t> managing = getSMCacheMgr()->GetMyMngSSAGroups(userName);
    if (SMDBResult result = findUserGroupBySO(std::to_string(userID), managing, transID); !result.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::autoGrantNEAccToGroup>>DB Access fails: %s ", result.getDesc());
        return;
    }

    // The private group is left out of groups because it is reported through privateGroupID. With
    // managing groups 3 and 8 and private group 12, groups now begins with 3, 8 while receivers
    // holds 3, 8, 12.
    groups.insert(groups.begin(), managing.begin(), managing.end());
    std::list<std::int32_t> receivers(managing.begin(), managing.end());
    receivers.push_back(*ownGroup);
    autoGrantAccToGroups(className, receivers, oid, rows);
    userID = creatorID;
    privateGroupID = *ownGroup;
}

// Returns the user's single private group, or creates one if there is none. Null tells the caller
// to stop: either there are several, so that none can be chosen, or the creation failed.
std::optional<std::int32_t> AccessCenter::ensurePrivateGroup(const std::wstring& userName, std::int32_t userID)
{
    const auto owned = getSMCacheMgr()->getRelatedIDsBySrc(SMRelationType::UserToPrivateGroup, userName);
    if (owned.size() == 1) {
        return *owned.begin();
    }
    if (owned.size() > 1) {
        SM_TRACE(Failure, "DomainManagerImpl::createSecurityObject>>get user private group fail.User: %ls.", userName);
        return std::nullopt;
    }
    SM_TRACE(Failure, "AccessCenter::autoGrantNEAccToGroup>>get user %ls private group fail, create it", userName);
    // The new group's name is the common prefix followed by the user name.
    const auto created = assignPrivateGroup(SMGlobalInfo::g_privateGroupNamePrefix + userName, userID);
    if (!created) {
        SM_TRACE(Failure, "AccessCenter::autoGrantNEAccToGroup>>create private group fail!");
    }
    return created;
}

// Lists the user's private group together with the managing groups. Unlike autoGrantNEAccToGroup
// it creates no private group. The list is cleared first, so any early return leaves it empty.
void AccessCenter::getUserSSAGroupPr(const std::wstring& userName, std::list<std::int32_t>& groups) const
{
    groups.clear();
    if (userName == SMGlobalInfo::getSuperUser()) {
        SM_TRACE(Progress, "AccessCenter::getUserSSAGroupPr>>Creator is super user");
        return;
    }
    const SMRelCacheMgr& relations = *getSMCacheMgr();
    // A set, so that a private group that is also a managing one appears once: private group 12
    // with managing groups 8 and 12 gives 8, 12, in ascending order.
    std::set<std::int32_t> receivers = relations.getRelatedIDsBySrc(SMRelationType::UserToPrivateGroup, userName);
    if (receivers.size() != 1) {
        SM_TRACE(Failure, "AccessCenter::getUserSSAGroupPr>>privateGroup id not exist, userName:%ls ", userName);
        return;
    }
    std::vector<std::int32_t> managing = relations.GetMyMngSSAGroups(userName);
    const std::string userOID = std::to_string(relations.getIDByName(SMClass::kUser, userName));
    if (SMDBResult result = findUserGroupBySO(userOID, managing, kNoTransaction); !result.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::getUserSSAGroupPr>>DB Access fails: %s ", result.getDesc());
        return;
    }
    receivers.insert(managing.begin(), managing.end());
    groups.assign(receivers.begin(), receivers.end());
}

// Unites two row lists group by group, ORing the bits. Both inputs are copied into maps before
// combined is cleared, so combined may be the same list as one of them.
void AccessCenter::combineDBAccess(const Rows& first, const Rows& second, Rows& combined)
{
    auto byGroup = lastRowOfEachGroup(second);
    for (const auto& [groupID, row] : lastRowOfEachGroup(first)) {
        // If second already has the group, its row stays and only its bits grow. Otherwise the row
        // from first is inserted, and ORing it with itself below changes nothing.
        AccessSegments& merged = byGroup.try_emplace(groupID, row).first->second.ACC;
        for (const auto& [segment, words] : row.ACC) {
            // A segment that is missing from the merged row starts with zero words, so the OR
            // copies it; words 0101 and 0011 in binary become 0111.
            AccessWords& target = merged[segment];
            std::ranges::transform(target, words, target.begin(), std::bit_or());
        }
    }
    combined.clear();
    // The map is ordered by group ID, so the combined rows come out in ascending order with one
    // row for each group.
    for (auto& [groupID, row] : byGroup) {
        combined.push_back(std::move(row));
    }
}

} // namespace Nerbsm
