// What clients ask about sessions, and what they tell one another.

#include "access/AccessDecision.h"
#include "db/mappers/SMDBSOManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {

namespace {

LoginSessionsSeq* answerWith(const std::vector<Session>& sessions)
{
    return new LoginSessionsSeq(Session::convertSessionSeq(sessions));
}

/// All seven fields, but of no use as a token.
std::string withoutSecrets(const SMToken& token)
{
    return token.getPrintInfo() + SMGlobalInfo::getListsepChar();
}

LoginRec toLoginRec(const SMLoginRecInfo& record)
{
    const std::int64_t end = record.statusID == SMLoginRecInfo::kOpen ? Clock::now() : record.endTime;
    return {record.startTime,
            record.userName.c_str(),
            record.opType.c_str(),
            record.terminalID.c_str(),
            record.result == LoginRecMgr::Instance()->getLoginRecResult(LoginResult::Success),
            record.result.c_str(),
            record.status.c_str(),
            record.endTime,
            static_cast<CORBA::Long>(std::max<std::int64_t>(end - record.startTime, 0))};
}

longSeq shownAmong(const longSeq& sessionIDs)
{
    longSeq shown;
    for (const std::int32_t sessionID : sessionIDs) {
        SessionCenterSingleton::instance()->visitSession(sessionID, [&](const Session& session) {
            if (isLive(session.getStatus()) && session.getIsNeedShow()) {
                append(shown, sessionID);
            }
        });
    }
    return shown;
}

/// The one object of a class; nothing when it has none or several. Throws SM_DB_ERROR.
std::optional<std::string> onlyObjectOf(const SOType& type)
{
    constexpr short kAnyDomainFlag = -1;

    std::vector<DomainSO> objects;
    std::vector<std::int32_t> rowIDs;
    SMManagerBase::handleSMDBResult(SMDBSOManagerSingleton::instance()->query(
        kAnyDomainFlag, type.getClassType(), type.getClassName(), "", objects, rowIDs, kNoTransaction));
    if (rowIDs.size() != 1) {
        SM_TRACE(Warning, "SessionManagerImpl::do_getUnloadModule>>no or more than one so of %ls", type.getClassName());
        return std::nullopt;
    }
    if (objects.empty()) {
        SM_TRACE(Warning, "SessionManagerImpl::do_getUnloadModule>>DomainSO list is empty");
        return std::nullopt;
    }
    return objects.front().getObjectID();
}

/// A module whose access or object cannot be found is not withheld.
bool isWithheld(std::int32_t accessID, const AccessDecision& decision)
{
    const auto access = StaticTypeCacheSingleton::instance()->getAccessType(accessID);
    if (!access) {
        return false;
    }
    const SOType& type = access->getSOType();
    const auto oid = onlyObjectOf(type);
    return oid && !decision.grants({type.getClassType(), type.getClassName(), *oid, access->getAccessName()});
}

Nerbcommon::StringSeq do_getUnloadModule(const SecurityToken& token)
{
    {
        const ReadGuard guard(SessionMutex);
        SMManagerBase::checkSMToken(token);
    }
    const QueryLocks locks;
    Nerbcommon::StringSeq withheld;
    if (SMManagerBase::isSuperUser(token)) {
        SM_TRACE(Progress, "SessionManagerImpl::do_getUnloadModule>>admin user ,return null seq.");
        return withheld;
    }
    const std::vector<std::int32_t> groups = SMRelCacheMgr::instance()->getGroupsByToken(tokenText(token));
    const AccessDecision decision(groups, false, true);
    for (const auto& [module, accessID] : StaticTypeCacheSingleton::instance()->getAccessModuleMap()) {
        if (isWithheld(accessID, decision)) {
            SM_TRACE(Progress, "SessionManagerImpl::do_getUnloadModule>>The unload module: %s ", module);
            append(withheld, module);
        }
    }
    return withheld;
}

} // namespace

Session sessionOfCaller(const SecurityToken& token, const char* operation)
{
    std::optional<Session> session = SessionCenterSingleton::instance()->findSessionByToken(tokenText(token));
    if (!session) {
        SM_TRACE(Warning, "%s>>invalid token exception", operation);
        throwInvalidToken();
    }
    return std::move(*session);
}

void SessionManagerImpl::checkToken(const SecurityToken& token)
{
    const auto check = [&] {
        const ReadGuard guard(SessionMutex);
        checkSMToken(token);
    };
    guarded<SM_INVALID_TOKEN>("SessionManagerImpl::checkToken", check, [](const CORBA::SystemException&) {
        SM_TRACE(Failure, "SessionManagerImpl::checkToken>>SystemException");
    });
}

SecuritySession* SessionManagerImpl::getSession(const SecurityToken& token)
{
    return guarded<SM_USER_LOCKED, SM_INVALID_TOKEN>("SessionManagerImpl::getSession", [&] {
        const ReadGuard guard(SessionMutex);
        checkSMToken(token);
        return new SecuritySession(
            Session::convertSession(sessionOfCaller(token, "SessionManagerImpl::do_getSession")));
    });
}

SecuritySession* SessionManagerImpl::getSessionMRB(const SecurityToken& token)
{
    if (isServiceToken(token)) {
        SM_TRACE(Failure, "SessionManagerImpl::do_getSession>>Cannot handle serviceToken");
        throwInvalidToken();
    }
    return getSession(token);
}

LoginSessionsSeq* SessionManagerImpl::getAllLoginSessions(const SecurityToken& token, Nerbcommon::StringSeq_out tokens)
{
    return guarded<SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_INVALID_TOKEN>("SessionManagerImpl::getAllLoginSessions", [&] {
        const ReadGuard guard(SessionMutex);
        checkSMToken(token);
        checkSMAccessByAccessID(token, L"Monitor_User");

        const std::vector<Session> sessions = SessionCenterSingleton::instance()->findSessionAll(false);
        const bool seesSecrets = isSuperUser(token);
        allocate(tokens) = toSequence<Nerbcommon::StringSeq>(sessions, [&](const Session& session) {
            const SMToken& listed = session.getToken();
            return seesSecrets || listed.matches(tokenText(token)) ? listed.toString() : withoutSecrets(listed);
        });
        SM_TRACE(Progress, "SessionManagerImpl::do_getAllLoginSessions>>>all online user :%d", sessions.size());
        return answerWith(sessions);
    });
}

LoginSessionsSeq* SessionManagerImpl::getUserLoginSessions(const SecurityToken& token, const UserName& user)
{
    const auto query = [&] {
        const ReadGuard guard(SessionMutex);
        checkSMToken(token);
        checkSMAccess(token, L"getUserLoginSessions");
        const std::wstring name = getUserName(user, true);
        checkSMManageAccess(token, MO_USER, getSMCacheMgr()->getIDByName(SMClass::kUser, name));

        const std::vector<Session> sessions = SessionCenterSingleton::instance()->findSession(name);
        if (sessions.empty()) {
            throw SM_UNKNOWN_LOGIN_USER();
        }
        return answerWith(sessions);
    };
    return guarded<SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_INVALID_TOKEN, SM_UNKNOWN_LOGIN_USER>(
        "SessionManagerImpl::getUserLoginSessions", query);
}

LoginSessionsSeq* SessionManagerImpl::getSessionByRemoteIP(const char* terminal)
{
    return guarded<>("SessionManagerImpl::getSessionByRemoteIP", [&] {
        const ReadGuard guard(SessionMutex);
        return answerWith(SessionCenterSingleton::instance()->findSession(std::string(terminal ? terminal : "")));
    });
}

LoginRecSeq* SessionManagerImpl::getLoginRec(const SecurityToken& token)
{
    return guarded<SM_INVALID_TOKEN>("SessionManagerImpl::getLoginRec", [&] {
        const WriteGuard guard(SessionMutex);
        checkSMToken(token);
        const auto session = SessionCenterSingleton::instance()->findSessionByToken(tokenText(token));
        if (!session) {
            SM_TRACE(Failure, "SessionManagerImpl::getLoginRec>>Token Invalid. Get LoginRec Fail, Return Nothing!");
            throwInvalidToken();
        }
        const std::vector<SMLoginRecInfo> records = LoginRecMgr::Instance()->getLoginRec(session->getUserName());
        return new LoginRecSeq(toSequence<LoginRecSeq>(records, toLoginRec));
    });
}

void SessionManagerImpl::sendMsg(const SecurityToken& token, const SessionMsgInfo& message)
{
    guarded<SM_INVALID_TOKEN>("SessionManagerImpl::sendMsg", [&] {
        const WriteGuard guard(SessionMutex);
        checkSMToken(token);
        const std::int32_t senderID = getSessionByToken(token).getSessionID();

        const SessionMsgInfo forwarded{shownAmong(message.sessionIDs), message.message};
        SM_TRACE(Progress, "SessionManagerImpl::do_sendMsg>> send session num %d", forwarded.sessionIDs.length());
        // A message whose receivers have all gone must not turn into a broadcast.
        if (message.sessionIDs.length() == 0 || forwarded.sessionIDs.length() != 0) {
            SMEventManagerSingleton::instance()->sendEvent(SMEvent::kSessionMessage, L"SM_ROOT", L"", L"", forwarded,
                                                           senderID);
            SM_TRACE(Progress, "SessionManagerImpl::do_sendMsg>>>sendEnvent msg=%s", message.message);
        }
    });
}

void SessionManagerImpl::freshSessionTimes(const longSeq& sessionIDs)
{
    guarded<>("SessionManagerImpl::freshSessionTimes", [&] {
        for (const std::int32_t sessionID : sessionIDs) {
            SessionCenterSingleton::instance()->freshSessionListTime(sessionID);
        }
    });
}

Nerbcommon::StringSeq* SessionManagerImpl::getUnloadModule(const SecurityToken& token)
{
    return guarded<SM_USER_LOCKED, SM_INVALID_TOKEN, SM_DB_ERROR>(
        "SessionManagerImpl::getUnloadModule", [&] { return new Nerbcommon::StringSeq(do_getUnloadModule(token)); });
}

} // namespace Nerbsm
