// Loading the grant cache, and reading it in the forms that the managers need.

#include <algorithm>

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "access/MOTypeAccessMgr.h"
#include "db/mappers/SMDBAccessManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Conversions.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

using Rows = AccessCenter::Rows;

// Gathers the cached rows of several groups in the order of the list. It loads nothing itself, so
// callers run loadAccessByGroup first.
Rows rowsOfGroups(const std::vector<std::int32_t>& groups)
{
    Rows rows;
    for (const std::int32_t groupID : groups) {
        AccessCacheSingleton::instance()->findAccessByGroup(groupID, rows);
    }
    return rows;
}

/// Hands what `read` fills to `keep`, unless the read fails.
template <class Contents, class Read, class Keep>
SMDBResult loadInto(const char* operation, Read read, Keep keep)
{
    Contents contents;
    // On failure keep is not called. The cache then does not count the data as loaded, and the
    // next use reads the database again.
    if (SMDBResult result = read(contents); !result.succeeded()) {
        SM_TRACE(Failure, "%s>>DB Access fails: %s", operation, result.getDesc());
        return result;
    }
    keep(contents);
    return {};
}

/// Null, with a trace line, when the catalogue no longer knows the row's class.
auto classOf(const char* operation, const DBContentOfAccess& row)
{
    // The callers skip a row whose class is null, so one outdated row does not spoil the rest of a
    // query.
    auto type = StaticTypeCacheSingleton::instance()->getSOType(row.SOTypeID);
    if (!type) {
        SM_TRACE(Failure, "%s>>SO Class %d no found!", operation, row.SOTypeID);
    }
    return type;
}

// Turns rows, which hold many accesses for one group, into grants, which hold one access of one
// object for many groups. New entries are appended. The keys point into the row's SOID, which is
// sound because rows outlives the map.
void cnvtDBAccessToGrantAccess(const Rows& rows, std::vector<GrantAccess>& grants)
{
    std::map<std::pair<std::string_view, std::int32_t>, std::size_t> positions;
    for (const DBContentOfAccess& row : rows) {
        const auto type = classOf("AccessCenter::cnvtDBAccessToGrantAccess", row);
        if (!type) {
            continue;
        }
        auto [accessIDs, all] = type->getAccessList(row.ACC);
        // A grant of the whole class becomes a single entry under the type's own ID, the same ID
        // that bitsOfRules grants for it, instead of one entry for each access.
        if (all) {
            accessIDs = {type->getTypeID()};
        }
        for (const std::int32_t accessID : accessIDs) {
            // Accesses that the catalogue does not know are left out, while the others of the row
            // are still converted.
            const auto access = StaticTypeCacheSingleton::instance()->getAccessType(accessID);
            if (!access) {
                continue;
            }
            // The first row with this object and access creates the entry, and later ones only add
            // their group. If groups 1 and 2 both hold access 4 on one object, the result is one
            // entry with two groups. Counting starts at grants.size(), so entries that the caller
            // passed in are not merged with new ones.
            const auto [position, isNew] = positions.try_emplace({row.SOID, accessID}, grants.size());
            if (isNew) {
                const auto grantType = all ? SMGlobalInfo::OBJ_ALL_OP : SMGlobalInfo::OBJ_OP;
                grants.emplace_back(Access({type->getClassType(), type->getClassName()}, row.SOID,
                                           access->getAccessName(), grantType, true));
            }
            grants[position->second].addAccessGroup(row.GroupID);
        }
    }
}

// Adds one entry for each segment, so a row with two segments gives two entries. queryByGroup has
// to repeat the object accordingly.
void appendSegments(const AccessSegments& segments, ExpandAccBitInfoSeq& entries)
{
    for (const auto& [segment, words] : segments) {
        append(entries, AccBitInfo{segment, toSequence<longSeq>(words)});
    }
}

// For application classes the object ID sent out is the part behind the first '#': "12#abc"
// becomes "abc" and "a#b#c" becomes "b#c". Without a '#', and for other classes, the ID is used
// whole.
SecurityObject objectOf(const DBContentOfAccess& row, const SOType& type)
{
    const std::size_t separator = type.getClassType() == SMGlobalInfo::APP ? row.SOID.find('#') : std::string::npos;
    SecurityObject object{};
    object.classType = SecurityObjType::getCClassType(type.getClassType());
    object.oid = row.SOID.c_str() + (separator == std::string::npos ? 0 : separator + 1);
    return object;
}

// Passes the object ID on unchanged, without the '#' handling of objectOf. Its caller filters out
// the application classes beforehand.
AuthInfo ownGrantOf(const Access& access)
{
    AuthInfo info{};
    info.accessInfo.so.classType = SecurityObjType::getCClassType(access.getSOType().getClassType());
    info.accessInfo.so.oid = access.getObjectID().c_str();
    info.accessInfo.accessName = access.getaccessName().c_str();
    info.grantType = GrantAccess::getCGrantType(access.getgrantType());
    info.grant = access.getgrantFlag();
    return info;
}

} // namespace

// Reads all grants in one go. Afterwards loadAccessByGroup returns at once too, since it asks for
// the same all-loaded flag.
SMDBResult AccessCenter::loadAllAccess(short transID) const
{
    AccessCache& cache = *AccessCacheSingleton::instance();
    if (cache.isAllCacheLoaded()) {
        SM_TRACE(Progress, "AccessCenter::loadAllAccess>>all cache been loaded");
        return {};
    }
    return loadInto<std::map<std::string, std::map<std::int32_t, AccessBitStruct>>>(
        "AccessCenter::loadAllAccess", [&](auto& grants) { return getDBAccessMgr()->readAllAccess(grants, transID); },
        [&](const auto& grants) { cache.setAllGroupAccess(grants); });
}

// Reads the groups that the cache lacks with one query and leaves the loaded ones alone. If the
// read fails, none of the missing groups is entered in the cache.
SMDBResult AccessCenter::loadAccessByGroup(const std::vector<std::int32_t>& groups, short transID) const
{
    AccessCache& cache = *AccessCacheSingleton::instance();
    if (cache.isAllCacheLoaded()) {
        return {};
    }
    std::vector<std::int32_t> missing;
    for (const std::int32_t groupID : groups) {
        if (!cache.isCacheLoaded(groupID)) {
            SM_TRACE(Warning, "AccessCenter::loadAccessByGroup>>The cache of group '%d' has not loaded!", groupID);
            missing.push_back(groupID);
        }
    }
    // Also covers an empty list of groups, so the mapper is not called without a group to read.
    if (missing.empty()) {
        return {};
    }
    return loadInto<Rows>(
        "AccessCenter::loadAccessByGroup",
        [&](Rows& rows) { return getDBAccessMgr()->readAccessByGroup(missing, rows, transID); },
        [&](const Rows& rows) { cache.insertAccessByGroup(missing, rows); });
}

// Loads by object, not by group, with its own loaded test. The ID is passed to the cache beside
// the rows, so that an object without grants can be noted as read too.
SMDBResult AccessCenter::loadAccessBySO(const std::string& oid, short transID) const
{
    AccessCache& cache = *AccessCacheSingleton::instance();
    if (cache.isCacheLoadedBySO(oid)) {
        SM_TRACE(Progress, "AccessCenter::loadAccessBySO>>Cache of so %s has been loaded", oid);
        return {};
    }
    return loadInto<Rows>(
        "AccessCenter::loadAccessBySO",
        [&](Rows& rows) { return getDBAccessMgr()->readAccessBySO(oid, rows, transID); },
        [&](const Rows& rows) { cache.insertAccessBySO(oid, rows); });
}

// Loads the grants on all objects of a class. queryByObject needs this for a whole class, and
// deleteAccessByAccessName needs it before it plans its changes.
SMDBResult AccessCenter::loadAccessBySOType(std::int32_t typeID, short transID) const
{
    AccessCache& cache = *AccessCacheSingleton::instance();
    if (cache.isCacheLoadedBySOType(typeID)) {
        SM_TRACE(Progress, "AccessCenter::loadAccessBySOType>>Cache of so type %d has been loaded", typeID);
        return {};
    }
    return loadInto<Rows>(
        "AccessCenter::loadAccessBySOType",
        [&](Rows& rows) { return getDBAccessMgr()->readAccessBySOType(typeID, rows, transID); },
        [&](const Rows& rows) { cache.insertAccessBySOType(typeID, rows); });
}

// Loads the object's grants and lets the cache find the groups. The list is handed on as it came,
// with whatever the caller had already put in it, and it is not touched when loading fails.
SMDBResult AccessCenter::findUserGroupBySO(const std::string& oid, std::vector<std::int32_t>& groups,
                                           short transID) const
{
    if (SMDBResult loaded = loadAccessBySO(oid, transID); !loaded.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::findUserGroupBySO>>DB Access fails: %s ", loaded.getDesc());
        return loaded;
    }
    AccessCacheSingleton::instance()->findUserGroupBySO(oid, groups);
    return {};
}

// Answers for one object or, with an empty ID, for the whole class. The class name is required in
// both cases. Grants are added to the list, which is not cleared here.
SMDBResult AccessCenter::queryByObject(SOClassType classType, const std::wstring& className, const std::string& oid,
                                       std::vector<GrantAccess>& grants, short transID) const
{
    if (className.empty()) {
        SM_TRACE(Failure, "AccessCenter::queryByObject>>query classname:%ls or oid:%s is empty", className, oid);
        return SMDBResult::unknown("empty classname or oid");
    }
    const bool wholeClass = oid.empty();
    const auto type = StaticTypeCacheSingleton::instance()->getSOType(classType, className);
    // The type is needed only to load and read a whole class, where it is dereferenced. A query
    // for a single object goes on without it, since its rows carry their own type ID.
    if (wholeClass && !type) {
        SM_TRACE(Failure, "AccessCenter::queryByObject>>unknown so typeso class : %ls[%d]", className, classType);
        return SMDBResult::unknown("unknown so class name");
    }
    SMDBResult loaded = wholeClass ? loadAccessBySOType(type->getTypeID(), transID) : loadAccessBySO(oid, transID);
    if (!loaded.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::queryByObject>>loadAccessBySO fail");
        return loaded;
    }

    Rows rows;
    // The rows must be read from the same index of the cache that was loaded above: by type for a
    // whole class, by ID for one object.
    if (wholeClass) {
        AccessCacheSingleton::instance()->findAccessBySOType(type->getTypeID(), rows);
    } else {
        AccessCacheSingleton::instance()->findAccessBySO(oid, rows);
    }
    cnvtDBAccessToGrantAccess(rows, grants);
    return {};
}

// Delegates to queryByObject, so the same rules hold for an empty class name or ID. A failed
// result is traced and returned as it is.
SMDBResult AccessCenter::queryByObjectForUpdate(SOClassType classType, const std::wstring& className,
                                                const std::string& oid, std::vector<GrantAccess>& grants, short transID,
                                                bool rollback) const
{
    SM_TRACE(Progress, "AccessCenter::queryByObjectForUpdate>>rollBackFlag %d", rollback);
    SMDBResult result = queryByObject(classType, className, oid, grants, transID);
    if (!result.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::queryByObjectForUpdate>>queryByObjectForUpdate fail");
    }
    return result;
}

// The basic form, on which the overload for AuthInfoSeq builds. Groups that hold the same access
// on an object share one entry.
SMDBResult AccessCenter::queryByGroup(const std::vector<std::int32_t>& groups, std::vector<GrantAccess>& grants,
                                      short transID) const
{
    // No groups is a success with no grants, not an error, and the cache is not consulted.
    if (groups.empty()) {
        SM_TRACE(Progress, "AccessCenter::queryByGroup>>query group is empty");
        return SMDBResult::success("empty groups");
    }
    if (SMDBResult loaded = loadAccessByGroup(groups, transID); !loaded.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::queryByGroup>>loadAccessByGroup fail");
        return loaded;
    }
    cnvtDBAccessToGrantAccess(rowsOfGroups(groups), grants);
    return {};
}

// Lists the grants of one group without those on application classes. The sequence is emptied
// first, so after a failure it holds nothing.
SMDBResult AccessCenter::queryByGroup(std::int32_t groupID, AuthInfoSeq& grants, short transID) const
{
    grants.length(0);
    std::vector<GrantAccess> all;
    // Wrapping the ID in a vector selects the overload above, which loads the group and converts
    // its rows.
    if (SMDBResult result = queryByGroup(std::vector{groupID}, all, transID); !result.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::queryByGroup>>query group fail");
        return result;
    }
    for (const GrantAccess& grant : all) {
        if (grant.getAccess().getSOType().getClassType() != SMGlobalInfo::APP) {
            append(grants, ownGrantOf(grant.getAccess()));
        }
    }
    return {};
}

// Fills two parallel sequences: objects[i] is the object to which the bits in words[i] belong, so
// both end with the same length.
SMDBResult AccessCenter::queryByGroup(std::int32_t groupID, SOSeq& objects, ExpandAccBitInfoSeq& words,
                                      short transID) const
{
    objects.length(0);
    words.length(0);
    if (SMDBResult loaded = loadAccessByGroup({groupID}, transID); !loaded.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::queryByGroup>>loadAccessByGroup fail");
        return loaded;
    }
    for (const DBContentOfAccess& row : rowsOfGroups({groupID})) {
        if (const auto type = classOf("AccessCenter::queryByGroup", row)) {
            appendSegments(row.ACC, words);
            // Repeats the object until it has caught up with the segments just added. A row with
            // two segments adds it twice, and a following row with one segment brings both lengths
            // to 3. A row of unknown class adds to neither sequence, which keeps the pairs
            // aligned.
            while (objects.length() < words.length()) {
                append(objects, objectOf(row, *type));
            }
        }
    }
    return {};
}

// Pairs the sequences by position: oids[i] is looked up for groups[i]. A pair adds one entry for
// each segment it holds and none if it holds nothing, so a position in words does not tell which
// pair it came from.
SMDBResult AccessCenter::queryAccessBit(const stringSeq& oids, const longSeq& groups, ExpandAccBitInfoSeq& words,
                                        short transID) const
{
    words.length(0);
    // Without this check the loop, which runs over oids, could read past the end of groups.
    if (oids.length() != groups.length()) {
        SM_TRACE(Failure, "AccessCenter::queryAccessBit>>size of sos and groups mismatch!");
        return SMDBResult::dbError("Invalid parameter.");
    }
    // Loads all groups together, so the loop below can answer from the cache.
    if (SMDBResult loaded = loadAccessByGroup(toVector(groups), transID); !loaded.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::queryAccessBit>>loadAccessByGroup fail");
        return loaded;
    }
    for (CORBA::ULong i = 0; i < oids.length(); ++i) {
        appendSegments(AccessCacheSingleton::instance()->findAccess(oids[i].in(), groups[i]).ACC, words);
    }
    return {};
}

// Collects the objects on which at least one of the groups holds the managed right, from the
// cached grants and from MOTypeAccessMgr.
SMDBResult AccessCenter::queryManagedSO(const std::vector<std::int32_t>& groups, std::list<std::string>& oids,
                                        short transID) const
{
    if (groups.empty()) {
        SM_TRACE(Progress, "AccessCenter::queryManagedSO>>query group is empty");
        return SMDBResult::success("empty groups");
    }
    // When DevOprSetManager answers with true, its list is the final one: no grants are loaded,
    // and the sorting below does not apply.
    if (DevOprSetManagerSingleton::instance()->getManagerMOOIDsByGroupS(groups, oids)) {
        return {};
    }
    if (SMDBResult loaded = loadAccessByGroup(groups, transID); !loaded.succeeded()) {
        SM_TRACE(Progress, "AccessCenter::queryManagedSO>>loadAccessByGroup fail");
        return loaded;
    }
    SM_TRACE(Detail, "AccessCenter::queryManagedSO>>success to loadAccessByGroup");
    for (DBContentOfAccess& row : rowsOfGroups(groups)) {
        if (SOType::checkByAccessBit(row.ACC, SOType::kManagedRightBit)) {
            // Moving is possible because rowsOfGroups returned the rows by value, so the cache
            // keeps its own strings.
            oids.push_back(std::move(row.SOID));
        }
    }
    SM_TRACE(Detail, "AccessCenter::queryManagedSO>>begin to getManagedSOByGroups");
    MOTypeAccessMgrSingleton::instance()->getManagedSOByGroups(groups, oids);
    // unique drops equal neighbours only, so the list must be sorted first. Two groups managing
    // the same object give "b", "a", "b", which becomes "a", "b". IDs that were in the list before
    // the call are sorted in as well.
    oids.sort();
    oids.unique();
    return {};
}

// Covers the grants of all groups and therefore needs the complete cache. Application classes are
// included, unlike in queryByGroup for a single group.
SMDBResult AccessCenter::queryAllAccessOfGroup(AuthInfoSeq& grants, short transID) const
{
    grants.length(0);
    if (SMDBResult loaded = loadAllAccess(transID); !loaded.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::queryAllAccessOfGroup>>loadAllAccess fail");
        return loaded;
    }
    Rows rows;
    AccessCacheSingleton::instance()->getAllAccess(rows);
    std::vector<GrantAccess> all;
    cnvtDBAccessToGrantAccess(rows, all);
    // Only the access goes into the result, not its groups, so an access that several groups hold
    // on one object appears once.
    grants = toSequence<AuthInfoSeq>(all, [](const GrantAccess& grant) { return getCAuthInfo(grant.getAccess()); });
    return {};
}

// Has no result to return, so a failed load shows as an empty list and a trace line. An access
// found in several rows is listed once for each, as nothing removes duplicates.
void AccessCenter::getAppAccFromAccBitsByGroupID(std::int32_t groupID, std::list<std::int32_t>& accessIDs) const
{
    accessIDs.clear();
    if (!loadAccessByGroup({groupID}, kNoTransaction).succeeded()) {
        SM_TRACE(Failure, "AccessCenter::getAppAccFromDevOprSetAccByGroupID>>loadAccessByGroup fail");
        return;
    }
    for (const DBContentOfAccess& row : rowsOfGroups({groupID})) {
        const auto type = classOf("AccessCenter::getAppAccFromDevOprSetAccByGroupID", row);
        // The null test has to come first, because the class type is read through the pointer.
        if (!type || type->getClassType() != SMGlobalInfo::APP) {
            continue;
        }
        const auto [granted, all] = type->getAccessList(row.ACC);
        accessIDs.insert(accessIDs.end(), granted.begin(), granted.end());
        // A grant of the whole class is spelled out here as the IDs of all accesses in the class,
        // where cnvtDBAccessToGrantAccess would use the type's ID instead.
        if (all) {
            std::ranges::transform(
                StaticTypeCacheSingleton::instance()->getAllAccessTypeByClass(SMGlobalInfo::APP, type->getClassName()),
                std::back_inserter(accessIDs), &AccessType::getAccessID);
        }
    }
}

void AccessCenter::clearOldGrantAccess() const
{
    SM_TRACE(Detail, "AccessCenter::clearOldGrantAccess");
}

} // namespace Nerbsm
