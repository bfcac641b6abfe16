// Fills the security management's own caches from the database.

#include "access/MOTypeAccessMgr.h"
#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "domain/DomainManagerImpl.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/crypto/Crypto.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "platform/password/PasswordHandle.h"
#include "runtime/Sequences.h"
#include "runtime/records/ENEUser.h"
#include "session/SessionCenter.h"
#include "session/acl/ACLManager.h"
#include "user/accounts/UserNameBlackList.h"

namespace Nerbsm {
namespace {

const std::wstring kSetSystemMode = L"setSystemMode";

/// The catalogue's rows for one application class.
struct ClassRows {
    std::vector<StaticType> types;
    std::vector<StaticTypeViewInfo> views;
};

// Tells a failed query from an empty catalogue. The first gives BadStaticInfo, which refuses the
// start; the second gives NoStaticInfo, with which the service still starts, in single-user mode.
SMStatus readClass(const std::wstring& name, ClassRows& rows)
{
    constexpr auto type = SMGlobalInfo::APP;
    if (!SMDBStaticTypeManagerSingleton::instance()
             ->queryByClassName(type, name, rows.types, kNoTransaction)
             .succeeded() ||
        !SMDBStaticTypeViewManagerSingleton::instance()
             ->queryByClassName(type, name, rows.views, kNoTransaction)
             .succeeded()) {
        SM_TRACE(Failure, "DomainManagerImpl::loadSMStaticInfo>>SM DB initialization failure");
        return SMStatus::BadStaticInfo;
    }
    SM_TRACE(Progress, "DomainManagerImpl::loadSMStaticInfo>>Number of static records:%d", rows.types.size());
    // One empty list is enough: types without views count as no catalogue, and so do views without
    // types.
    if (rows.types.empty() || rows.views.empty()) {
        SM_TRACE(Warning, "DomainManagerImpl::loadSMStaticInfo>>SM Static type is not available");
        SM_TRACE(Warning, "DomainManagerImpl::loadSMStaticInfo>>Only StaticTypeManager will be available now");
        SessionCenterSingleton::instance()->setSystemMode(SMGlobalInfo::SingleUser);
        SM_TRACE(Progress, "DomainManagerImpl::loadSMStaticInfo>>Session mode is set to Single-User");
        return SMStatus::NoStaticInfo;
    }
    return SMStatus::Loaded;
}

SMStatus cacheOperations(const ClassRows& rows, SMRelCacheMgr& cache)
{
    // A view row names the operation it belongs to, so the operations go in first. An operation
    // view that the cache then refuses means that the two lists do not fit together.
    for (const StaticType& row : rows.types) {
        cache.addSMStaticInfo({row.getOperationName(), row.getAccessName(), row.getAuditCategory()});
    }
    for (const StaticTypeViewInfo& view : rows.views) {
        // Rows of any other view type are passed over without an error.
        if (view.viewType == CLASS_VIEW) {
            cache.setSMAppView(view.viewInfo.in());
        } else if (view.viewType == OPERATION_VIEW && !cache.setOperationView(view.staticType.operationName.in(),
                                                                              view.viewInfo.in(), view.viewDesc.in())) {
            SM_TRACE(Failure, "DomainManagerImpl::loadSMStaticInfo>>SM DB initialization failure");
            SM_TRACE(Failure, "DomainManagerImpl::loadSMStaticInfo>>SM Base Static Information inconsistent");
            // What was cached up to here stays until the next loadSMStaticInfo() clears it.
            return SMStatus::BadStaticInfo;
        }
    }
    return SMStatus::Loaded;
}

// Takes the first row whose category is neither empty nor the placeholder constant. If no row has
// one, the application's own name serves as the category.
std::wstring auditCategoryOf(const ClassRows& rows)
{
    const auto named = std::ranges::find_if(rows.types, [](const StaticType& row) {
        return !row.getAuditCategory().empty() && row.getAuditCategory() != SMGlobalInfo::StaticTypeCCharWstr;
    });
    return named == rows.types.end() ? kSecurityApplication : named->getAuditCategory();
}

// A missing row is no error: the fields it would fill stay empty. Should the operation occur
// twice, the last type row counts, but the first view row.
SMStaticInfo setSystemModeInfo(const ClassRows& rows, std::wstring auditCategory)
{
    SMStaticInfo info{.auditCategory = std::move(auditCategory)};
    for (const StaticType& row : rows.types) {
        if (row.getOperationName() == kSetSystemMode) {
            info.operationID = kSetSystemMode;
            info.accessID = row.getAccessName();
        }
    }
    const auto view = std::ranges::find_if(
        rows.views, [](const StaticTypeViewInfo& row) { return row.staticType.operationName.in() == kSetSystemMode; });
    if (view != rows.views.end()) {
        info.operationView = view->viewInfo.in();
        info.viewDescription = view->viewDesc.in();
    }
    return info;
}

// Logs and gives the status in one call, so that a loader can fail in a single return statement.
SMStatus databaseFailure(const char* what)
{
    SM_TRACE(Failure, "DomainManagerImpl::loadMO>>%s", what);
    return SMStatus::DatabaseFailure;
}

SMStatus loadUsers(SMRelCacheMgr& cache)
{
    std::map<std::int32_t, SMUserInfo> users;
    if (SMDBEngine::getAllUserCacheInfo(users) != STATUS_OK) {
        return databaseFailure("Fail to get all user name from databse, init fail");
    }
    // This status also ends the loop in loadObjects(), so without users neither groups nor NE
    // users are read.
    if (users.empty()) {
        SM_TRACE(Progress, "DomainManagerImpl::loadMO>>User is null");
        return SMStatus::NoUsersOrGroups;
    }
    std::map<std::int32_t, UserHistoryRec> newestPasswords;
    if (SMDBEngine::GetUserPwdHisNew(newestPasswords) != STATUS_OK) {
        return databaseFailure("Fail to get pwd modify time from db.");
    }
    for (auto& [id, user] : users) {
        // Indexing adds a default record for a user without password history, so such a user gets
        // the default time and is still loaded.
        user.lastPwdChangeTime = newestPasswords[id].modifyTime;
        cache.addUser(user);
    }
    return SMStatus::Loaded;
}

SMStatus loadGroups(SMRelCacheMgr& cache)
{
    std::map<std::int32_t, SMUserGroupInfo> groups;
    if (SMDBEngine::getAllGroupsName(groups) != STATUS_OK) {
        return databaseFailure("Fail to get all group name from databse, init fail");
    }
    if (groups.empty()) {
        SM_TRACE(Progress, "DomainManagerImpl::loadMO>>Group is null");
        return SMStatus::NoUsersOrGroups;
    }
    for (const auto& [id, group] : groups) {
        cache.addGroup(group);
    }
    return SMStatus::Loaded;
}

SMStatus loadNEUsers(SMRelCacheMgr& cache)
{
    std::map<std::int32_t, SMNEUserInfo> neUsers;
    if (SMDBEngine::getAllNEUsers(neUsers) != STATUS_OK) {
        return databaseFailure("Fail to get all NE name from databse, init fail");
    }
    // Having no NE users is normal, so unlike users and groups an empty result still counts as
    // Loaded.
    for (auto& [id, user] : neUsers) {
        const std::wstring password = ENEUser::passwordToString(toSequence<PasswordString>(user.password));
        // The cache knows an account by one joined string. Class "A", OID "1.2", name "B" and NE
        // user name "C" give "A:1.2:B:C:" followed by the password text. Code that builds or
        // splits this string must keep the order and the colons.
        cache.addNEUser(
            user.neClass + L':' + widen(user.neOID) + L':' + user.name + L':' + user.neUserName + L':' + password, id);
        // Wiped as soon as the text form has been made, rather than left in memory until the map
        // is freed. This is why the loop needs a non-const reference.
        Nerb::wipe(user.password);
    }
    return SMStatus::Loaded;
}

SMStatus loadDefaultGroups(SMRelCacheMgr& cache)
{
    std::set<std::wstring> names;
    if (SMDBEngine::getDefaultGroupName(names) != STATUS_OK) {
        return databaseFailure("Fail to get default group name, init fail");
    }
    cache.setDefGroupNames(std::move(names));
    return SMStatus::Loaded;
}

// These loaders fill the singletons directly and not a cache passed in, so they act on data in
// service even when the users and groups are being built aside. After a failure, those already
// loaded keep their new content.
SMStatus loadOtherCaches()
{
    if (ACLManagerSingleton::instance()->loadACLInfo() != ACLResult::Done) {
        return databaseFailure("ACLManager loadACLInfo Database err, initailize fail");
    }
    if (DevOprSetManagerSingleton::instance()->loadAllInfo() != STATUS_OK) {
        return databaseFailure("DevOprSetManager loadALLInfo Database err, initailize fail");
    }
    if (MOTypeAccessMgrSingleton::instance()->loadAllInfo() != STATUS_OK) {
        return databaseFailure("MOTypeAccessMgr loadALLInfo Database err, initailize fail");
    }
    UserNameBlackListSingleton::instance()->init();
    return SMStatus::Loaded;
}

void relate(SMRelCacheMgr& cache, const std::vector<SMRelationMap>& rows, SMRelationType fromGroup,
            SMRelationType fromUser)
{
    std::vector<SMRelation> relations;
    // Each row is entered in both directions, so that either side can be looked up. For group 5
    // named "G" and user 7 named "U" the row {5, 7} gives fromGroup "G" to "U" and fromUser "U" to
    // "G". The names come from the same cache, so its users and groups must be loaded before.
    for (const auto& [groupID, userID] : rows) {
        const std::wstring group = cache.getNameByID(SMClass::kUserGroup, groupID);
        const std::wstring user = cache.getNameByID(SMClass::kUser, userID);
        relations.push_back({fromGroup, group, user});
        relations.push_back({fromUser, user, group});
    }
    cache.addRelations(relations);
}

} // namespace

SMStatus DomainManagerImpl::loadAll()
{
    SM_TRACE(Progress, "DomainManagerImpl::loadAll>>Loading SM Static information");
    SMStatus status = loadSMStaticInfo();
    if (status == SMStatus::BadStaticInfo) {
        SM_TRACE(Progress, "DomainManagerImpl::loadAll>>Not init status");
        return status;
    }
    SM_TRACE(Progress, "DomainManagerImpl::loadAll>>Loading SM Static information DONE");
    // Users and groups are not touched in this case, and initialize() still accepts the status.
    if (status == SMStatus::NoStaticInfo) {
        SM_TRACE(Progress, "DomainManagerImpl::loadAll>>MO won't be loaded now");
        return status;
    }

    SM_TRACE(Progress, "DomainManagerImpl::loadAll>>Loading SM information");
    // The users' stored forms, which the cache heeds as it takes them, decide again what a password check costs.
    PasswordHandle::forgetStoredForms();
    status = loadMO(*getSMCacheMgr());
    if (status == SMStatus::DatabaseFailure) {
        return status;
    }
    SM_TRACE(Progress, "DomainManagerImpl::loadAll>>Loading SM information DONE");

    // NoUsersOrGroups gets past the check above, skips the memberships and is returned as it is,
    // so a start on an empty database succeeds.
    if (status == SMStatus::Loaded) {
        SM_TRACE(Progress, "DomainManagerImpl::loadAll>>Loading SM Relation information");
        status = loadMORelation(*getSMCacheMgr());
        if (status != SMStatus::Loaded) {
            return status;
        }
        SM_TRACE(Progress, "DomainManagerImpl::loadAll>>Loading SM Relation information DONE");
    }
    SM_TRACE(Progress, "DomainManagerImpl::loadAll>>Initialization status:%d", status);
    return status;
}

SMStatus DomainManagerImpl::loadSMStaticInfo()
{
    SMRelCacheMgr& cache = *getSMCacheMgr();
    cache.clearStaticInfo();

    ClassRows security;
    ClassRows maintenance;
    // Each step runs only while the status is Loaded, so the result is that of the first step that
    // stopped. If the maintenance class has no rows, the answer is NoStaticInfo although the
    // security operations are cached by then.
    SMStatus status = readClass(kSecurityApplication, security);
    if (status == SMStatus::Loaded) {
        status = cacheOperations(security, cache);
    }
    if (status == SMStatus::Loaded) {
        status = readClass(L"SystemMaintenance", maintenance);
    }
    if (status == SMStatus::Loaded) {
        // The operation comes from the maintenance rows, but its audit category from the security
        // rows.
        cache.setAuditInfo_setSystemMode(setSystemModeInfo(maintenance, auditCategoryOf(security)));
    }
    return status;
}

SMStatus DomainManagerImpl::loadObjects(SMRelCacheMgr& cache)
{
    cache.clearMOInfo();
    // The first status other than Loaded ends the loop, and what earlier loaders put into the
    // cache stays there. With users but no groups, for example, the users are cached and
    // NoUsersOrGroups is returned.
    for (const auto load : {loadUsers, loadGroups, loadNEUsers, loadDefaultGroups}) {
        if (const SMStatus status = load(cache); status != SMStatus::Loaded) {
            return status;
        }
    }
    return SMStatus::Loaded;
}

SMStatus DomainManagerImpl::loadMO(SMRelCacheMgr& cache)
{
    const SMStatus status = loadObjects(cache);
    // Without users or groups the ACLs, sets and type rights are not read either and keep what
    // they held.
    return status == SMStatus::Loaded ? loadOtherCaches() : status;
}

SMStatus DomainManagerImpl::loadMORelation(SMRelCacheMgr& cache)
{
    cache.clearMORelationInfo();
    std::vector<SMRelationMap> memberships;
    std::vector<SMRelationMap> privateGroups;
    // Both lists are read before either is entered, so a failed query leaves no relations at all
    // rather than half of them. The flag selects the private groups, which get relation types of
    // their own.
    if (SMDBEngine::getAllUserGroupMaps(memberships, false) != STATUS_OK ||
        SMDBEngine::getAllUserGroupMaps(privateGroups, true) != STATUS_OK) {
        return SMStatus::DatabaseFailure;
    }
    relate(cache, memberships, SMRelationType::GroupToUser, SMRelationType::UserToGroup);
    relate(cache, privateGroups, SMRelationType::PrivateGroupToUser, SMRelationType::UserToPrivateGroup);
    return SMStatus::Loaded;
}

} // namespace Nerbsm
