#include <algorithm>

#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "platform/password/EPassword.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/ENEUser.h"
#include "runtime/records/Names.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/ListAudit.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {
namespace {

constexpr std::size_t kMaxNEUsersOfAUser = 255;
/// What SM_EXCEED_MAX_NUMBER carries.
constexpr std::int16_t kTooManyNEUsers = 2;

SettledUser settleUnderLock(const UserName& user)
{
    const ReadGuard guard(ConfigMutex);
    return settleUser(user);
}

/// What a client sees of an NE user.
NEUser forClient(const NEUser& stored)
{
    NEUser shown{};
    shown.ne.className = stored.ne.className;
    shown.ne.oid = stored.ne.oid;
    shown.type = stored.type;
    shown.name = stored.name;
    shown.password = EPassword::aesEncrypt(EPassword::bytesOf(stored.password));
    return shown;
}

/// One user's bindings while they change. It lives under `ConfigMutex`, held for writing.
class Bindings {
public:
    explicit Bindings(const SettledUser& user) : m_user(user)
    {
        if (SMDBEngine::getNeuserRelsByUser(user.id, m_kept) != STATUS_OK) {
            SM_TRACE(Failure,
                     "UserManagerImpl::do_allocateNEUser>>Database err when get NeUsers By user,throw SM_MIT_ERROR");
            throw SM_MIT_ERROR();
        }
        // The cache keeps the names enciphered, so they are read once for the whole request.
        for (const std::wstring& name : m_cache.getChildrenByClass(SMClass::kNEUser)) {
            m_names.emplace(ENEUser::getNEUserName(getNEUserStruct(name)), name);
        }
    }

    void unbind(const NEUserSeq& neUsers)
    {
        std::vector<std::int32_t> leaving;
        for (const NEUser& neUser : neUsers) {
            const std::int32_t id = m_cache.getIDByName(SMClass::kNEUser, cachedName(neUser));
            if (!isValidID(id)) {
                throw SM_UNKNOWN_NEUSER();
            }
            if (std::erase(m_kept, id) > 0) {
                leaving.push_back(id);
            } else {
                SM_TRACE(Warning,
                         "UserGroupManagerImpl::do_allocateNEUser>>Relation not exist,user:%ls, don't need deassign",
                         m_user.name);
            }
        }
        for (const std::int32_t id : leaving) {
            if (SMDBEngine::DelUserNeuserRel(m_user.id, id) != STATUS_OK) {
                SM_TRACE(Failure,
                         "DomainManagerImpl::do_allocateNEUser>>Database err when delete relation betweenUserID and "
                         "NEUserID: %d, %d, throw SM_MIT_ERROR",
                         m_user.id, id);
                throw SM_MIT_ERROR();
            }
        }
    }

    void bind(const NEUserSeq& neUsers) const
    {
        std::set<std::int32_t> ids;
        std::set<std::wstring> names;
        for (const NEUser& neUser : neUsers) {
            const std::int32_t id = SMManagerBase::getSMObjectID(SMClass::kNEUser, cachedName(neUser));
            if (std::ranges::count(m_kept, id) > 0) {
                SM_TRACE(Warning, "UserGroupManagerImpl::do_allocateNEUser>>Relation exist,user:%ls, don't need assign",
                         m_user.name);
            } else {
                ids.insert(id);
                names.insert(ENEUser::getNEUserName(neUser));
            }
        }
        checkPolicy(names, neUsers.length());
        if (SMDBEngine::BulkAddUserNeuserRel(m_user.id, toVector(ids)) != STATUS_OK) {
            SM_TRACE(Failure, "UserManagerImpl::do_allocateNEUser>>Database err when add user and NEUser relation");
            throw SM_MIT_ERROR();
        }
    }

private:
    /// The cache's name of the account, whatever password the request carries.
    std::wstring cachedName(const NEUser& neUser) const
    {
        const std::wstring account = ENEUser::getNEUserName(neUser);
        const auto known = m_names.find(account);
        return known == m_names.end() ? account : known->second;
    }

    void checkPolicy(const std::set<std::wstring>& newNames, std::size_t requested) const
    {
        bool severalOnOneNE = false;
        bool severalToOneUser = false;
        if (ENEUser::getNEUserPolicy(severalOnOneNE, severalToOneUser) != 0) {
            SM_TRACE(Failure,
                     "UserManagerImpl::do_allocateNEUser>>Fail to get NEUser policy, throw SYSTEM_CONFIG_ERROR");
            throw SYSTEM_CONFIG_ERROR();
        }
        if (!severalToOneUser) {
            checkOneAccountPerNE(newNames);
        } else if (m_kept.size() + requested > kMaxNEUsersOfAUser) {
            SM_TRACE(Warning, "UserManagerImpl::do_allocateNEUser>>Too many NE users, throw SM_EXCEED_MAX_NUMBER");
            throw SM_EXCEED_MAX_NUMBER(kTooManyNEUsers);
        }
    }

    void checkOneAccountPerNE(const std::set<std::wstring>& newNames) const
    {
        for (const std::int32_t id : m_kept) {
            const std::wstring kept = SMManagerBase::getSMObjectName(SMClass::kNEUser, id);
            if (std::ranges::any_of(newNames, [&](const auto& name) { return ENEUser::equal_neuser()(name, kept); })) {
                SM_TRACE(Warning,
                         "UserManagerImpl::do_allocateNEUser>>Current NEUser policy don't permit a user allocate multi "
                         "NEUser under an NE, throw SM_FORBID_MULTI_NEUSER_TO_USER");
                throw SM_FORBID_MULTI_NEUSER_TO_USER();
            }
        }
    }

    const SMRelCacheMgr& m_cache = *SMRelCacheMgr::instance();
    const SettledUser& m_user;
    std::vector<std::int32_t> m_kept;
    std::map<std::wstring, std::wstring> m_names; ///< by the name without its password
};

} // namespace

NEUserSeq* UserManagerImpl::getNEUserInfo(const SecurityToken& token, const UserName& user, const SOSeq& objects) const
{
    return new NEUserSeq(guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_USER,
                                 SM_UNKNOWN_NEUSER, SYSTEM_CONFIG_ERROR>(
        "UserManagerImpl::getNEUserInfo", [&] { return do_getNEUserInfo(token, user, objects); }));
}

NEUserSeq UserManagerImpl::do_getNEUserInfo(const SecurityToken& token, const UserName& requested, const SOSeq& objects)
{
    const ReadGuard guard(ConfigMutex);
    const SettledUser user = settleUser(requested);
    checkSMToken(token);
    checkSMAccess(token, L"getNEUserInfo");

    std::vector<std::int32_t> ids;
    if (SMDBEngine::getNeuserRelsByUser(user.id, ids) != STATUS_OK) {
        SM_TRACE(
            Failure,
            "DomainManagerImpl::do_getNEUserInfo>>database err when get the relation between NE user and user from "
            "database, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
    std::set<std::string> oids;
    for (const SecurityObject& object : objects) {
        oids.insert(object.oid.in());
    }

    NEUserSeq found;
    for (const std::int32_t id : ids) {
        const std::wstring name = getSMCacheMgr()->getNameByID(SMClass::kNEUser, id);
        if (name.empty()) {
            SM_TRACE(Progress, "UserManagerImpl::getNEUserInfo>>NEUser not exist:%d", id);
            continue;
        }
        const NEUser neUser = getNEUserStruct(name);
        SM_TRACE(Progress, "UserManagerImpl::getNEUserInfo>>NEUser name:%ls", ENEUser::getNEUserName(neUser));
        if (oids.empty() || oids.contains(neUser.ne.oid.in())) {
            append(found, forClient(neUser));
        } else {
            SM_TRACE(Progress, "UserManagerImpl::getNEUserInfo>>Not in input SO list:%s", neUser.ne.oid);
        }
    }
    SM_TRACE(Progress, "UserManagerImpl::getNEUserInfo>>All satisfied NE User found:%d", found.length());
    return found;
}

void UserManagerImpl::allocateNEUser(const SecurityToken& token, const UserName& user, const NEUserSeq& bound,
                                     const NEUserSeq& unbound) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_USER, SM_UNKNOWN_NEUSER,
            SM_UNKNOWN_NEUSER_TYPE, SM_EXCEED_MAX_NUMBER, SM_FORBID_MULTI_NEUSER_TO_USER, SYSTEM_CONFIG_ERROR,
            SM_MIT_ERROR, SM_SMGROUPRIGHT_RESTRICT>("UserManagerImpl::allocateNEUser",
                                                    [&] { do_allocateNEUser(token, user, bound, unbound); });
}

void UserManagerImpl::do_allocateNEUser(const SecurityToken& token, const UserName& requested, const NEUserSeq& bound,
                                        const NEUserSeq& unbound)
{
    ListAudit binding(token, L"assignNEUser", Nerbaudit::Minor, bound.length());
    ListAudit unbinding(token, L"deassignNEUser", Nerbaudit::Minor, unbound.length());
    const auto describeBoth = [&](const std::wstring& userName) {
        binding.describe(labelled(LogResult::User, userName));
        unbinding.describe(labelled(LogResult::User, userName));
    };
    describeBoth(getUserName(requested, false));
    const SettledUser user = settleUnderLock(requested);
    SM_TRACE(Progress, "UserManagerImpl::do_allocateNEUser>>Begin to allocate NEUser for user: %ls", user.name);
    describeBoth(user.name);
    checkRightOnUser(token, L"assignNEUser", user.id);
    checkSMGroupRestriction(token, user.name);

    const WriteGuard guard(ConfigMutex);
    // The user may have been deleted while no lock was held.
    settleUser(user.toIDL());
    Bindings bindings(user);
    SM_TRACE(Progress, "UserManagerImpl::do_allocateNEUser>>Number of deassign NE Users: %d", unbound.length());
    bindings.unbind(unbound);
    unbinding.succeed();
    SM_TRACE(Progress, "UserManagerImpl::do_allocateNEUser>>Number of assign NE Users: %d", bound.length());
    if (bound.length() > 0) {
        bindings.bind(bound);
        binding.succeed();
    }
}

} // namespace Nerbsm
