// Who is calling, and whether they may run the operation.

#include "framework/SMManagerBase.h"

#include "access/AccessDecision.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/mappers/SMDBAccessManager.h"
#include "db/mappers/SMDBAccessRelationManager.h"
#include "db/mappers/SMDBSOManager.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"
#include "runtime/records/Conversions.h"
#include "session/SessionCenter.h"

namespace Nerbsm {

namespace {

// Traces the cause before throwing, because the exception itself carries only the reason's number.
[[noreturn]] void refuse(InvalidTokenReason reason, const char* why)
{
    SM_TRACE(Warning, "SMManagerBase::checkSMToken>>%s", why);
    throwInvalidToken(reason);
}

// Turns a failed session check into the exception the caller sees.
// SessionResult::GroupSessionLimit, for example, leaves as SM_INVALID_TOKEN with TooManySessions,
// which is 7. The two enums share some names, so the case labels stay qualified while the bare
// names in the calls are InvalidTokenReason values and pick the two-argument overload.
[[noreturn]] void refuse(SessionResult status)
{
    using enum InvalidTokenReason;
    switch (status) {
    // Only this status leaves as SM_USER_LOCKED; the others become SM_INVALID_TOKEN.
    case SessionResult::Inactive:
        SM_TRACE(Warning, "SMManagerBase::checkSMToken>>user locked exception");
        throw SM_USER_LOCKED();
    case SessionResult::KickedOut: refuse(KickedOut, "invalid token exception");
    case SessionResult::SingleUserMode: refuse(SingleUserMode, "invalid token exception");
    case SessionResult::Asleep: refuse(Asleep, "invalid token exception");
    case SessionResult::Disabled: refuse(UserDisabled, "user be disable exception");
    case SessionResult::UnknownUser: refuse(UserDeleted, "user be deleted exception");
    case SessionResult::SingleSession: refuse(SingleSession, "signle session exception");
    case SessionResult::GroupSessionLimit: refuse(TooManySessions, "over maxsession exception");
    case SessionResult::OutsideDuration: refuse(OutsideLoginDuration, "not in login duration");
    // A status without a case of its own is reported as Unknown, so a new SessionResult needs a
    // case here if clients are to tell it apart.
    default: refuse(Unknown, "unknown token exception");
    }
}

// Decides on one fixed object, the application kSecurityApplication, using the groups behind the
// token. The caller has already dealt with the exemption, so `super` is true here only while the
// system is restricted.
bool holdsSecurityAccess(const SecurityToken& token, bool super, const std::wstring& accessID)
{
    // This value stands for an operation that no access guards, so the groups are not even looked
    // up.
    if (accessID == SMGlobalInfo::StaticTypeCCharWstr) {
        SM_TRACE(Detail, "No access checking needed");
        return true;
    }
    // These are the groups by token, not just the SSA groups that the checks on managed objects
    // use.
    const std::vector<std::int32_t> groups = SMManagerBase::getSMCacheMgr()->getGroupsByToken(tokenText(token));
    const std::string oid = getIOID(SMGlobalInfo::APP, kSecurityApplication, narrow(kSecurityApplication));
    return AccessDecision(groups, super, true).grants({SMGlobalInfo::APP, kSecurityApplication, oid, accessID});
}

} // namespace

// The enumerator's number goes into the exception as it is, so renumbering InvalidTokenReason
// changes what clients receive.
void throwInvalidToken(InvalidTokenReason reason)
{
    throw SM_INVALID_TOKEN(static_cast<CORBA::Long>(reason));
}

// Null until the first manager is constructed and again after cleanup(). The static checks
// dereference it without a test, so those that read the cache need a constructed manager first.
std::atomic<SMRelCacheMgr*> SMManagerBase::_smCacheMgr = nullptr;

SMManagerBase::SMManagerBase()
{
    SM_TRACE(Detail, "Instantiate SMManagerBase ");
    _smCacheMgr = SMRelCacheMgr::instance();
}

// Drops the pointer only; the cache object is not destroyed here.
void SMManagerBase::cleanup()
{
    SM_TRACE(Detail, "SMManagerBase::cleanup ");
    _smCacheMgr = nullptr;
}

std::int64_t SMManagerBase::getBackendCurrentData() const
{
    return Clock::nowMillis();
}

void SMManagerBase::checkSMToken(const SecurityToken& token)
{
    checkSMToken(CallerToken(token));
}

// Tests in a fixed order: empty text, service token, then the session table. A service token
// therefore returns before the session centre is asked.
void SMManagerBase::checkSMToken(const CallerToken& caller)
{
    if (caller.text.empty()) {
        refuse(InvalidTokenReason::Unknown, "Token is NULL,throw invalid token exception!!!");
    }
    SM_TRACE(Detail, "SMManagerBase::checkSMToken>>check token:%s", caller.fields.printInfo);
    if (caller.service) {
        return;
    }
    // The callback is empty because this check needs only the status and nothing from the session
    // itself.
    if (const SessionResult status =
            SessionCenterSingleton::instance()->checkToken(caller.text, caller.fields, [](const Session&) {});
        status != SessionResult::Pass) {
        refuse(status);
    }
    SM_TRACE(Detail, "SMManagerBase::checkSMToken>>valid token pass");
}

// Looks the session up directly and does not run checkSMToken, so the finer refusal reasons don't
// arise here: a missing session is reported as Unknown.
Session SMManagerBase::getSessionByToken(const SecurityToken& token)
{
    std::optional<Session> session = SessionCenterSingleton::instance()->findSessionByToken(tokenText(token));
    if (!session) {
        SM_TRACE(Warning, "SMManagerBase::getSessionByToken>>throw invalid token exception");
        throwInvalidToken();
    }
    return std::move(*session);
}

std::int32_t SMManagerBase::getSessionIDByToken(const SecurityToken& token)
{
    // The catch exists for the trace alone. The bare `throw` passes on the same exception, so
    // SM_USER_LOCKED and the reason in SM_INVALID_TOKEN reach the caller unchanged.
    try {
        checkSMToken(token);
    } catch (const CORBA::UserException&) {
        SM_TRACE(Warning, "SMManagerBase::getSessionIDByToken>>throw invalid token exception");
        throw;
    }
    // The number is read from the token's text, not from the session that was just checked.
    return SMToken::getIDByToken(tokenText(token));
}

std::int32_t SMManagerBase::requireSessionID(const SecurityToken& token)
{
    const std::int32_t sessionID = getSessionIDByToken(token);
    // A token can pass the check and still yield 0, which callers that need a real session must
    // not use as an id.
    if (sessionID == 0) {
        throwInvalidToken();
    }
    return sessionID;
}

// Narrower than checkSMSuperAccess: membership of an SM-manager group does not count here.
bool SMManagerBase::isSuperUser(const SecurityToken& token)
{
    if (SMToken::isServiceToken(token)) {
        return true;
    }
    const bool super = isMyself(token, SMGlobalInfo::getSuperUser());
    if (super) {
        SM_TRACE(Detail, "SMManagerBase::isSuperUser>>is super user %ls pass!", SMGlobalInfo::getSuperUser());
    }
    return super;
}

// Compares the name in the token only and never asks whether a session exists, so the token must
// have been checked before.
bool SMManagerBase::isMyself(const SecurityToken& token, std::wstring_view userName)
{
    return TokenFields(token).isOfUser(userName);
}

// Tries what the token itself tells first and asks the cache for groups last. Restricted mode
// plays no part in the answer; isExempt adds that.
bool SMManagerBase::checkSMSuperAccess(const SecurityToken& token)
{
    const TokenFields caller(token);
    if (caller.isOfUser(SMGlobalInfo::getSuperUser())) {
        SM_TRACE(Detail, "SMManagerBase::checkSMSuperAccess>>is super user %ls pass!", caller.userName);
        return true;
    }
    if (SMToken::isServiceToken(token)) {
        SM_TRACE(Detail, "SMManagerBase::checkSMSuperAccess>>is service token %s pass!", caller.printInfo);
        return true;
    }
    const SMRelCacheMgr& cache = *getSMCacheMgr();
    if (cache.isSMAdminGroup(cache.getGroupsByToken(tokenText(token)))) {
        SM_TRACE(Detail, "SMManagerBase::checkSMSuperAccess>>is in SMAdminGroup %ls pass!", caller.userName);
        return true;
    }
    return false;
}

// In restricted mode even a super caller gets false, so the check goes on to an AccessDecision,
// which is told of `super`. `check` serves only the trace.
bool SMManagerBase::isExempt(bool super, const char* check)
{
    const bool exempt = super && !SMGlobalInfo::getRestrictedStatus();
    if (exempt) {
        SM_TRACE(Detail, "SMManagerBase::%s>>is super and not RestrictedStatus, pass", check);
    }
    return exempt;
}

void SMManagerBase::checkSMAccess(const SecurityToken& token, std::wstring_view operation)
{
    if (!returnSMAccess(token, operation)) {
        throw SM_EXCEED_RIGHT();
    }
}

// Maps the operation to the access that guards it and then tests that access. An exempt caller
// returns before the mapping is looked up.
bool SMManagerBase::returnSMAccess(const SecurityToken& token, std::wstring_view operation)
{
    const bool super = checkSMSuperAccess(token);
    if (isExempt(super, "returnSMAccess")) {
        return true;
    }
    const std::wstring accessID = getSMCacheMgr()->getAccessID(operation);
    SM_TRACE(Detail, "OP:%ls, ACC:%ls", operation, accessID);
    // Only traces; holdsSecurityAccess makes the same comparison and lets the caller through.
    if (accessID == SMGlobalInfo::StaticTypeCCharWstr) {
        SM_TRACE(Detail, "Access not set for the operation:%ls", operation);
    }
    return holdsSecurityAccess(token, super, accessID);
}

// The same decision as returnSMAccess for callers that already know the access, with a refusal
// thrown instead of returned.
void SMManagerBase::checkSMAccessByAccessID(const SecurityToken& token, const std::wstring& accessID)
{
    const bool super = checkSMSuperAccess(token);
    if (isExempt(super, "returnSMAccess")) {
        return;
    }
    if (accessID == SMGlobalInfo::StaticTypeCCharWstr) {
        SM_TRACE(Detail, "Access not set:%ls", accessID);
    }
    if (!holdsSecurityAccess(token, super, accessID)) {
        throw SM_EXCEED_RIGHT();
    }
}

// Rests on the cache's answer alone: neither checkSMSuperAccess nor isExempt is asked, so
// restricted mode is not considered here.
void SMManagerBase::checkUserIsSecurityOrSSAGroup(const SecurityToken& token)
{
    if (!getSMCacheMgr()->checkSMMangerOrSSAByToken(tokenText(token))) {
        throw SM_EXCEED_RIGHT();
    }
}

// Throwing lets database calls be wrapped in a single expression: what follows a failed one does
// not run, such as the time stamps at the end of local_grantAccess.
void SMManagerBase::handleSMDBResult(const SMDBResult& result)
{
    if (!result.succeeded()) {
        SM_TRACE(Progress, "DB Message:%s", result.getDesc());
        throw SM_DB_ERROR(result.getDesc().c_str());
    }
    SM_TRACE(Detail, "DB Access successful");
}

// This and the five getters below return singletons, so the pointers are borrowed and must not be
// deleted.
SMDBTransactionManager* SMManagerBase::getDBTransactionMgr()
{
    return SMDBTransactionManagerSingleton::instance();
}

SMDBStaticTypeManager* SMManagerBase::getDBStaticMgr()
{
    return SMDBStaticTypeManagerSingleton::instance();
}

SMDBStaticTypeViewManager* SMManagerBase::getDBStaticViewMgr()
{
    return SMDBStaticTypeViewManagerSingleton::instance();
}

SMDBAccessManager* SMManagerBase::getDBAccessMgr()
{
    return SMDBAccessManagerSingleton::instance();
}

SMDBSOManager* SMManagerBase::getDBSOMgr()
{
    return SMDBSOManagerSingleton::instance();
}

SMDBAccessRelationManager* SMManagerBase::getDBSAMgr()
{
    return SMDBAccessRelationManagerSingleton::instance();
}

} // namespace Nerbsm
