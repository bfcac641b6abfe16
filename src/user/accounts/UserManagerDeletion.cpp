#include <algorithm>

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "access/MOTypeAccessMgr.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/sets/SetEvents.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "session/SessionCenter.h"
#include "session/acl/ACLManager.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"
#include "user/accounts/UserNameBlackList.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {
namespace {

using DeleteResult = UserManagerImpl::DeleteResult;

DeleteResult refuse(DeleteResult result, const char* reason)
{
    SM_TRACE(Failure, "UserManagerImpl::do_deleteUser>>%s", reason);
    return result;
}

DeleteResult judge(const SecurityToken& token, const SettledUser& user)
{
    if (user.isSuperUser()) {
        return refuse(DeleteResult::kDeleteExceedRight, "Can't delete default admin user,throw SM_EXCEED_RIGHT");
    }
    try {
        checkSMGroupRestriction(token, user.name);
    } catch (const SM_SMGROUPRIGHT_RESTRICT&) {
        return refuse(DeleteResult::kDeleteRestricted,
                      "normal user can't delete SMAdminGroup,throw SM_SMGROUPRIGHT_RESTRICT");
    }
    if (!SMManagerBase::isUserIdle(user.name)) {
        return refuse(DeleteResult::kDeleteNotIdle, "Can't delete user now using,throw SM_NOT_IDLE_USER");
    }
    if (UserManagerImpl::isFrozenLocalUser(user.name)) {
        SM_TRACE(Failure, "UserManagerImpl::do_deleteUser>>Remote authorization do not delete local user:%ls",
                 user.name);
        return DeleteResult::kDeleteExceedRight;
    }
    try {
        SMManagerBase::checkSMManageAccess(token, MO_USER, user.id);
    } catch (const CORBA::Exception&) {
        return DeleteResult::kDeleteExceedRight;
    }
    return DeleteResult::kDeleted;
}

/// The users of one request who are to go. It lives under both process-wide locks, held for writing.
class Deletion {
public:
    /// Takes the user in unless the caller may not delete him.
    DeleteResult consider(const SecurityToken& token, const UserName& requested)
    {
        SettledUser user;
        try {
            user = settleUser(requested);
        } catch (const SM_UNKNOWN_USER&) {
            return DeleteResult::kDeleteUnknownUser;
        }
        const DeleteResult result = judge(token, user);
        if (result == DeleteResult::kDeleted && m_taken.insert(user.id).second) {
            take(user);
        }
        return result;
    }

    const std::vector<SettledUser>& users() const { return m_users; }

    void deleteFromDatabase() const
    {
        if (SMDBEngine::DelUser(toVector(m_users, &SettledUser::id), toVector(m_users, &SettledUser::name),
                                m_privateGroupIDs) != STATUS_OK) {
            SM_TRACE(Failure, "UserManagerImpl::do_deleteUser>>database err when delete users, throw SM_DB_ERROR");
            throw SM_DB_ERROR();
        }
    }

    void deleteFromCaches() const
    {
        const auto userIDs = toVector(m_users, &SettledUser::id);
        m_cache.deleteObjects(toVector(m_users, &SettledUser::name), SMClass::kUser);
        AccessCacheSingleton::instance()->deleteAccessByGroupList({m_privateGroupIDs.begin(), m_privateGroupIDs.end()});
        for (const std::int32_t userID : userIDs) {
            AccessCacheSingleton::instance()->deleteAccessBySO(std::to_string(userID));
        }
        for (const std::int32_t groupID : m_privateGroupIDs) {
            DevOprSetManagerSingleton::instance()->deleteGroupInCache(groupID);
            MOTypeAccessMgrSingleton::instance()->delGroupMOTypeAccInCache(groupID);
            SubResMgrSingleton::instance()->deleteSubResByGroupIDInCache(groupID);
        }
        m_cache.deleteObjects(m_privateGroupNames, SMClass::kUserGroup);
        ACLManagerSingleton::instance()->clearUserACLs(userIDs);
        m_cache.deleteUserListCheckSum(userIDs);

        for (const SettledUser& user : m_users) {
            SessionCenterSingleton::instance()->removeAttempt(user.name, false);
            SessionCenterSingleton::instance()->removeSession(user.name);
            m_cache.deleteUserTimeStamp(user.id);
            SM_TRACE(Progress, "UserManagerImpl::do_deleteUser>>delete user:%ls", user.name);
        }
    }

    void record(const SMToken& caller) const
    {
        const auto deleted = toVector(m_users, [](const SettledUser& user) { return std::pair(user.id, user.name); });
        if (UserNameBlackList::addDeletedUser(caller.getUserName(), caller.getUserID(), deleted) != STATUS_OK) {
            SM_TRACE(Failure, "UserManagerImpl::do_deleteUser>>database err when record deleted users");
            throw SM_DB_ERROR();
        }
    }

    void announce(std::int32_t sessionID) const
    {
        std::wstring names;
        for (const SettledUser& user : m_users) {
            names += L"(" + user.name + L")";
        }
        SMEventManagerSingleton::instance()->sendProductEventBase(
            SMEvent::kUsersDeleted, names, L"", L"delete users", ssaInfoOf(toVector(m_grantingGroups)),
            toAny(toSequence<UserNameSeq>(m_users, &SettledUser::toIDL)), sessionID);
    }

private:
    void take(const SettledUser& user)
    {
        std::vector<std::int32_t> groupIDs;
        SMManagerBase::handleSMDBResult(
            AccessCenterSingleton::instance()->findUserGroupBySO(std::to_string(user.id), groupIDs, kNoTransaction));
        m_grantingGroups.insert(groupIDs.begin(), groupIDs.end());
        m_users.push_back(user);
        for (const std::int32_t groupID : m_cache.getRelatedIDsBySrc(SMRelationType::UserToPrivateGroup, user.name)) {
            m_privateGroupIDs.push_back(groupID);
            m_privateGroupNames.push_back(m_cache.getNameByID(SMClass::kUserGroup, groupID));
        }
    }

    SMRelCacheMgr& m_cache = *SMRelCacheMgr::instance();
    std::set<std::int32_t> m_taken;
    std::vector<SettledUser> m_users;
    std::vector<std::int32_t> m_privateGroupIDs;
    std::vector<std::wstring> m_privateGroupNames;
    std::set<std::int32_t> m_grantingGroups; ///< those that hold a right on one of the users
};

void throwRefusal(std::int32_t result, const UserNameSeq& users)
{
    switch (result) {
    case DeleteResult::kDeleteUnknownUser: throw SM_UNKNOWN_USER(users);
    case DeleteResult::kDeleteExceedRight: throw SM_EXCEED_RIGHT();
    case DeleteResult::kDeleteNotIdle: throw SM_NOT_IDLE_USER();
    case DeleteResult::kDeleteRestricted: throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
    default: return;
    }
}

} // namespace

void UserManagerImpl::deleteUser(const SecurityToken& token, const UserNameSeq& users)
{
    const bool single = users.length() == 1;
    SMAuditObject audit(token, L"deleteUser", Nerbaudit::Minor);
    if (single) {
        audit.addInfo().setMainDes(labelled(LogResult::User, getUserName(users[0], false)));
    } else {
        audit.setList(users.length());
    }
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_USER,
            As<SM_NOT_IDLE_USER, LogResult::NotIdleUser>, SM_EXTERNAL_FAIL, SM_SMGROUPRIGHT_RESTRICT>(
        audit, "UserManagerImpl::deleteUser", [&] {
            checkSMToken(token);
            checkSMAccess(token, L"deleteUser");
            const auto results = do_deleteUser(token, users, audit);
            if (single) {
                throwRefusal(results.front(), users);
            }
        });
}

void UserManagerImpl::deleteUserBulk(const SecurityToken& token, const UserNameSeq& users, longSeq_out results)
{
    SMAuditObject audit(token, L"deleteUser", Nerbaudit::Major);
    audit.setList(users.length());
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_SMGROUPRIGHT_RESTRICT, SM_DB_ERROR>(
        audit, "UserManagerImpl::deleteUser", [&] {
            checkSMToken(token);
            checkSMAccess(token, L"deleteUser");
            results = new longSeq(toSequence<longSeq>(do_deleteUser(token, users, audit)));
        });
}

std::vector<std::int32_t> UserManagerImpl::do_deleteUser(const SecurityToken& token, const UserNameSeq& users,
                                                         SMAuditObject& audit)
{
    const ChangeLocks locks;
    const std::int32_t sessionID = requireSessionID(token);
    if (users.length() == 0) {
        audit.setResult(AuditResult::Success);
        return {};
    }

    Deletion deletion;
    std::vector<std::int32_t> results;
    std::vector<std::wstring> names;
    for (const UserName& user : users) {
        names.push_back(getUserName(user, false));
        results.push_back(deletion.consider(token, user));
    }
    audit.addInfo().setMainDes(labelled(LogResult::User, listed(names)));

    if (!deletion.users().empty()) {
        // Together, or the name of a deleted user could be taken again.
        auto_transaction transaction;
        if (!transaction.started()) {
            throw SM_DB_ERROR("Fail to start SM DB Transaction");
        }
        deletion.deleteFromDatabase();
        deletion.record(SMToken(token));
        handleSMDBResult(transaction.commit());
    }
    deletion.deleteFromCaches();
    for (const SettledUser& user : deletion.users()) {
        removeModPwdInfo(user.name);
    }
    deletion.announce(sessionID);

    audit.addInfo().setTotalNum(results.size());
    audit.setListResult(static_cast<std::size_t>(std::ranges::count(results, kDeleted)));
    return results;
}

} // namespace Nerbsm
