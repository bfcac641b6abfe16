// The session table's lifetime, its token check and its look-ups.

#include "session/SessionCenter.h"

#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBSessionManager.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "session/SessionNotices.h"

namespace Nerbsm {

namespace {

bool isHeld(const Session& session)
{
    return isLive(session.getStatus()) || isDormant(session.getStatus());
}

} // namespace

SessionCenter::SessionCenter(SMGlobalInfo::SessionMode sessionMode, SMGlobalInfo::SystemMode systemMode)
    : m_sessionMode(sessionMode), m_systemMode(systemMode)
{
    initClientTypeCache();
    if (!SMPolicyCacheMgrSingleton::instance()->loadSMPolicys()) {
        SM_TRACE(Failure, "SessionCenter::SessionCenter>>fail to load SM Policy");
    }
}

SessionCenter::~SessionCenter()
{
    cancelTimer();
    try {
        storeAtStop();
    } catch (...) {
        SM_TRACE(Failure, "SessionCenter::~SessionCenter>>some database errs happen.");
    }
}

void SessionCenter::storeAtStop() const
{
    std::vector<std::int32_t> ended;
    std::vector<std::int32_t> live;
    {
        const ReadGuard guard(m_sessionMutex);
        ended.assign(m_deletedSessionIDs.begin(), m_deletedSessionIDs.end());
        for (const Session& session :
             m_table.select([](const Session& one) { return one.getStatus() == SessionStatus::Active; })) {
            live.push_back(session.getSessionID());
        }
    }
    if (ended.empty() && live.empty()) {
        return;
    }
    // One transaction and one statement each, given up at the first failure: a locked database costs one wait.
    SMDBSessionManager& rows = *SMDBSessionManagerSingleton::instance();
    auto_transaction transaction;
    if (!transaction.started() || !rows.deleteSessionsByIDs(ended, kTransaction).succeeded() ||
        !rows.updateStatusByIDs(live, SessionStatus::Asleep, kTransaction).succeeded() ||
        !transaction.commit().succeeded()) {
        SM_TRACE(Failure,
                 "SessionCenter::storeAtStop>>not stored: the rows of %d ended sessions stay, and %d live sessions "
                 "stay active",
                 ended.size(), live.size());
    }
}

void SessionCenter::stopAllAccounting()
{
    if (!SMGlobalInfo::isRemoteLoginMode()) {
        return;
    }
    for (const Session& session : findSessionAll(true)) {
        if (!postAccountRequest(PkgType::AccountingStop, session, findAuthSessionID(session.getSessionID()), true)) {
            SM_TRACE(Progress, "SessionCenter::~SessionCenter>>%s is not radius authtype", session.getUserName());
        }
    }
}

void SessionCenter::initClientTypeCache()
{
    std::vector<SMClientType> rows;
    if (SMDBEngine::getAllClientTypeInfo(rows) != STATUS_OK) {
        SM_TRACE(Failure, "SessionCenter::initClientTypeCache >> get ClientType from db error");
        return;
    }
    for (const SMClientType& row : rows) {
        m_clientTypes.insert(row.clientType);
    }
    m_clientTypes.insert(kUnlimitedClientType);
}

bool SessionCenter::findClientType(std::int16_t clientType) const
{
    const bool known = m_clientTypes.contains(clientType);
    if (!known) {
        SM_TRACE(Warning, "SessionCenter::findClientType >> not find the ClientType, nClientType is %d", clientType);
    }
    return known;
}

bool SessionCenter::LoadAllSessionID()
{
    std::vector<std::int32_t> sessionIDs;
    if (!SMDBSessionManagerSingleton::instance()->readAllSessionID(sessionIDs).succeeded()) {
        SM_TRACE(Failure, "SessionCenter::LoadAllSessionID >> get SessionID from db error");
        return false;
    }
    const WriteGuard guard(m_sessionMutex);
    for (const std::int32_t sessionID : sessionIDs) {
        m_sesIDInvalidTimeMap[sessionID] = Clock::now();
    }
    return true;
}

void SessionCenter::dump() const
{
    SM_TRACE(Progress, "SessionCenter::dump>>Begin dump");
    const ReadGuard guard(m_sessionMutex);
    for (const Session& session : m_table.select([](const Session&) { return true; })) {
        SM_TRACE(Progress, "SessionCenter::dump>>_sessionMap sessionID=%ld", session.getSessionID());
    }
    for (const auto& [sessionID, since] : m_sesIDInvalidTimeMap) {
        SM_TRACE(Progress, "SessionCenter::dump>>_sesIDInvalidTimeMap sessionID=%ld", sessionID);
    }
}

SessionResult SessionCenter::judgeToken(const Session* session, std::string_view token, const TokenFields& fields)
{
    if (!session ||
        (session->getStatus() != SessionStatus::Active && session->getStatus() != SessionStatus::Temporary)) {
        SM_TRACE(Warning, "SessionCenter::findSessionForCheckToken>>not find the session, sessionid =%d",
                 fields.sessionID);
        return SessionResult::NoSession;
    }
    if (!session->getToken().isActive()) {
        SM_TRACE(Progress, "SessionCenter::checkToken>>%s INACTIVE", fields.printInfo);
        return SessionResult::Inactive;
    }
    if (!session->getToken().matches(token)) {
        SM_TRACE(Progress, "SessionCenter::checkToken>>%s FAKE TOKEN", fields.printInfo);
        return SessionResult::Refused;
    }
    return SessionResult::Pass;
}

const Session* SessionCenter::findUsable(std::int32_t sessionID) const
{
    const Session* session = m_table.find(sessionID);
    return session && (isLive(session->getStatus()) || session->getStatus() == SessionStatus::Temporary) ? session
                                                                                                         : nullptr;
}

const Session* SessionCenter::findOwner(std::string_view token) const
{
    const Session* session = m_table.find(TokenFields(token).sessionID);
    return session && session->getToken().matches(token) ? session : nullptr;
}

std::optional<SessionStatus> SessionCenter::getSessionStatus(std::string_view token) const
{
    const ReadGuard guard(m_sessionMutex);
    const Session* session = findOwner(token);
    return session ? std::optional(session->getStatus()) : std::nullopt;
}

std::optional<SessionStatus> SessionCenter::getEndedStatus(std::int32_t sessionID) const
{
    const ReadGuard guard(m_sessionMutex);
    const Session* session = m_table.find(sessionID);
    return session && isEnded(session->getStatus()) ? std::optional(session->getStatus()) : std::nullopt;
}

std::optional<Session> SessionCenter::findSession(std::int32_t sessionID) const
{
    std::optional<Session> found;
    if (!visitSession(sessionID, [&](const Session& session) { found = session; })) {
        SM_TRACE(Warning, "SessionCenter::findSession>>not find the session, sessionid =%d", sessionID);
    }
    return found;
}

std::optional<Session> SessionCenter::findSessionByToken(std::string_view token) const
{
    std::optional<Session> found;
    if (visitSession(TokenFields(token).sessionID, [&](const Session& session) { found = session; })) {
        return found;
    }
    SecurityToken octets;
    SMToken::convertToken(octets, token);
    if (SMToken::isServiceToken(octets)) {
        return createSupserSession(SMToken::getIDByToken(token));
    }
    return std::nullopt;
}

Session SessionCenter::createSupserSession(std::int32_t sessionID)
{
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    const std::wstring& user = SMGlobalInfo::getSuperUser();
    const std::wstring& group = SMGlobalInfo::getSuperGroup();

    // Built field by field, so that its token gets no sign and can never pass for a real one.
    Session session;
    session.setSessionID(sessionID);
    session.setUserName(user);
    session.setUserID(cache.getIDByName(SMClass::kUser, user));
    session.setTerminalID("127.0.0.1:01");
    session.setLoginDateTime(Clock::now());
    session.addGroup(cache.getIDByName(SMClass::kUserGroup, group), group);
    return session;
}

std::vector<Session> SessionCenter::findSession(const std::wstring& userName) const
{
    const ReadGuard guard(m_sessionMutex);
    return m_table.copiesOf(m_table.countedOfUser(userName));
}

bool SessionCenter::isLogin(const std::wstring& userName) const
{
    const ReadGuard guard(m_sessionMutex);
    return !m_table.countedOfUser(userName).empty();
}

bool SessionCenter::isFirstSessionInactive(const std::wstring& userName) const
{
    const ReadGuard guard(m_sessionMutex);
    const SessionTable::IDSet& sessionIDs = m_table.countedOfUser(userName);
    return !sessionIDs.empty() && !m_table.find(*sessionIDs.begin())->getToken().isActive();
}

std::vector<Session> SessionCenter::findSession(const std::string& terminal) const
{
    const ReadGuard guard(m_sessionMutex);
    return m_table.select(
        [&](const Session& session) { return isLive(session.getStatus()) && session.getTerminalID() == terminal; });
}

std::vector<Session> SessionCenter::findSessionAll(bool withHidden) const
{
    const ReadGuard guard(m_sessionMutex);
    return m_table.select(
        [&](const Session& session) { return isLive(session.getStatus()) && (withHidden || session.getIsNeedShow()); });
}

std::vector<Session> SessionCenter::findSessionAllType() const
{
    const ReadGuard guard(m_sessionMutex);
    std::vector<Session> sessions = m_table.select(isHeld);
    SM_TRACE(Progress, "SessionCenter::findSessionAllType>>the Number: %d.", sessions.size());
    return sessions;
}

std::vector<Session> SessionCenter::findSessionEx(const std::set<std::wstring>& userNames) const
{
    const ReadGuard guard(m_sessionMutex);
    SessionTable::IDSet held;
    for (const std::wstring& userName : userNames) {
        for (const std::int32_t sessionID : m_table.ofUser(userName)) {
            if (isHeld(*m_table.find(sessionID))) {
                held.insert(sessionID);
            }
        }
    }
    return m_table.copiesOf(held);
}

std::map<std::int32_t, std::set<std::int32_t>> SessionCenter::getUserOnlineInfo() const
{
    const ReadGuard guard(m_sessionMutex);
    return m_table.online();
}

std::map<std::wstring, int> SessionCenter::getGroupSessionNum() const
{
    const ReadGuard guard(m_sessionMutex);
    return m_table.countedByGroup();
}

} // namespace Nerbsm
