// Creating accounts on network elements.

#include "db/engine/SMDBEngine.h"
#include "domain/DomainManagerImpl.h"
#include "domain/neusers/NEUserSteps.h"
#include "domain/objects/StoredObject.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Conversions.h"
#include "runtime/records/ENEUser.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {

namespace {

constexpr std::size_t kMaxNEUsersOnNE = 255;
/// The `kind` of SM_EXCEED_MAX_NUMBER.
constexpr CORBA::Short kNEUserLimit = 2;

struct NEUserRules {
    std::vector<std::string> types;
    bool severalOnNE = false;
};

NEUserRules readRules()
{
    NEUserRules rules{ENEUser::getNEUserType()};
    if (rules.types.empty()) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createNEUser>>Fail to ge neuser type, throw SYSTEM_CONFIG_ERROR");
        throw SYSTEM_CONFIG_ERROR();
    }
    if (bool severalToUser = false; ENEUser::getNEUserPolicy(rules.severalOnNE, severalToUser) != 0) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createNEUser>>Fail to ge neuser policy, throw SYSTEM_CONFIG_ERROR");
        throw SYSTEM_CONFIG_ERROR();
    }
    return rules;
}

void checkNE(const SecurityToken& token, const SecurityObject& ne, std::size_t index)
{
    const auto classType = SecurityObjType::getIClassType(ne.classType);
    if (!StaticTypeCacheSingleton::instance()->getSOType(classType, ne.className.in())) {
        SM_TRACE(Warning,
                 "DomainManagerImpl::do_createNEUser>>unknown SOClass %ls Type %d, throw SM_UNKNOWN_SECURITY_OBJECT",
                 ne.className, classType);
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
    SMManagerBase::checkSMManageAccess(token, internalOIDOf(ne));
    if (!findStoredObject(ne)) {
        SM_TRACE(Warning, "DomainManagerImpl::do_createNEUser>>Unknown object, throw SM_UNKNOWN_SECURITY_OBJECT");
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_createNEUser>>Object found:%d", index);
}

void checkNames(const NEUser& user, const NEUserRules& rules)
{
    if (!isValidName(user.name.in(), SpecialCharType::NEUser)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createNEUser>>Invalid NE User Name:%ls, throw SM_INVALID_NAME",
                 user.name);
        throw SM_INVALID_NAME("");
    }
    if (const std::string_view oid = user.ne.oid.in(); !isValidSOName(oid)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createNEUser>>Invalid NE OID:%s, throw SM_INVALID_NAME", oid);
        throw SM_INVALID_NAME("");
    }
    if (std::ranges::count(rules.types, user.type.in()) == 0) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createNEUser>>unknown NE type:%s, throw SM_UNKNOWN_NEUSER_TYPE",
                 user.type);
        throw SM_UNKNOWN_NEUSER_TYPE();
    }
}

void checkRoomOnNE(const NEUser& user, const NEUserRules& rules, std::size_t index)
{
    const std::size_t count = getNEUserNamesOfNE(user.ne.oid.in()).size();
    SM_TRACE(Progress, "DomainManagerImpl::do_createNEUser>>Number of NE User found:%d", count);
    if (isKnownNEUser(user)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createNEUser>>Existing NE User at:%d, throw SM_EXIST_NEUSER", index);
        throw SM_EXIST_NEUSER();
    }
    if (rules.severalOnNE && count >= kMaxNEUsersOnNE) {
        SM_TRACE(Warning,
                 "DomainManagerImpl::do_createNEUser>>The count of NEUser on one NE exceeed max number, throw "
                 "SM_EXCEED_MAX_NUMBER");
        throw SM_EXCEED_MAX_NUMBER(kNEUserLimit);
    }
    if (!rules.severalOnNE && count != 0) {
        SM_TRACE(Warning,
                 "DomainManagerImpl::do_createNEUser>>Cuurent NEUser Policy forbid create multi NEUser on one "
                 "NE, throw SM_FORBID_MULTI_NEUSER_ON_NE");
        throw SM_FORBID_MULTI_NEUSER_ON_NE();
    }
}

std::int32_t store(const NEUser& user)
{
    const KeptPassword password(user, "do_createNEUser");
    SMNEUserInfo row{.name = widen(user.type.in()),
                     .neClass = user.ne.className.in(),
                     .neOID = user.ne.oid.in(),
                     .neUserName = user.name.in(),
                     .password = password.stored(),
                     .description = user.description.in()};
    if (SMDBEngine::CreateNEUser(row) != STATUS_OK) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createNEUser>>Fail to insert NEUser into database, throw SM_DB_ERROR");
        throw SM_DB_ERROR("");
    }
    SMRelCacheMgr::instance()->addNEUser(password.cachedName(user), row.neUserID);
    return row.neUserID;
}

std::int32_t do_createNEUser(const SecurityToken& token, const NEUserSeq& users, SMAuditObject& audit)
{
    auditNEUsers(audit, users);
    if (users.length() == 0) {
        SM_TRACE(Progress, "DomainManagerImpl::do_createNEUser>>NONE NEUser to be created");
        return 0;
    }
    SMManagerBase::checkSMToken(token);
    SMManagerBase::checkSMAccess(token, L"createNEUser");

    HashedAside aside;
    keepAside(aside, users);
    const WriteGuard guard(ConfigMutex);
    for (CORBA::ULong i = 0; i < users.length(); ++i) {
        checkNE(token, users[i].ne, i);
    }
    const NEUserRules rules = readRules();
    std::int32_t lastID = 0;
    for (CORBA::ULong i = 0; i < users.length(); ++i) {
        checkNames(users[i], rules);
        checkRoomOnNE(users[i], rules, i);
        lastID = store(users[i]);
        audit.setListResult(i + 1);
    }
    return lastID;
}

} // namespace

std::int32_t DomainManagerImpl::createNEUser(const SecurityToken& token, const NEUserSeq& users) const
{
    SMAuditObject audit(token, L"createNEUser", Nerbaudit::Minor);
    NEUserSeq trimmed = users;
    for (NEUser& user : trimmed) {
        user.name = trimWString(user.name.in()).c_str();
    }
    return audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_SECURITY_OBJECT,
                   SM_EXIST_NEUSER, SM_INVALID_NAME, SM_UNKNOWN_NEUSER_TYPE,
                   As<SM_EXCEED_MAX_NUMBER, LogResult::TooManyNEUsers>, SM_FORBID_MULTI_NEUSER_ON_NE,
                   SYSTEM_CONFIG_ERROR, SM_DB_ERROR>(audit, "DomainManagerImpl::createNEUser",
                                                     [&] { return do_createNEUser(token, trimmed, audit); });
}

} // namespace Nerbsm
