// Whether a session may exist: the two modes, the session limits and the state of the account.

#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/LoginDuration.h"
#include "session/SessionCenter.h"

namespace Nerbsm {

// Checks the policy and inserts the session under one write guard. With two separate guards, two
// logins could each see the last free place and both take it. The refreshed groups stay in the
// caller's session, which is the one inserted.
SessionResult SessionCenter::checkAndAddSession(Session& session, bool checkSystem, bool checkLinks)
{
    {
        const WriteGuard guard(m_sessionMutex);
        if (const auto result = checkSessionPolicy_i(session, checkSystem, checkLinks); result != SessionResult::Pass) {
            return result;
        }
        addSession_i(session);
    }
    // Reached only after a pass, so a refused login leaves the attempt record as it was. The inner
    // block has ended by now and the session lock is free.
    removeAttempt(session.getUserName(), false);
    return SessionResult::Pass;
}

// Inserts without any policy check, so the caller must already have settled whether the session
// may exist.
void SessionCenter::addSession(const Session& session)
{
    const WriteGuard guard(m_sessionMutex);
    addSession_i(session);
}

// Takes no lock: the caller must hold the write guard, as both callers here do.
void SessionCenter::addSession_i(const Session& session)
{
    m_table.insert(session);
    SM_TRACE(Progress, "SessionCenter::addSession_i>>token:%s(total session is:%d)", session.getToken().getPrintInfo(),
             m_table.size());
}

SessionResult SessionCenter::checkSessionPolicy(Session& session, bool checkSystem, bool checkLinks) const
{
    const ReadGuard guard(m_sessionMutex);
    return checkSessionPolicy_i(session, checkSystem, checkLinks);
}

// The groups are refreshed first because the group limits are tested against the names held in the
// session. With both flags false, that refresh is the only effect and the result is Pass. The
// first refusal wins, so a full user limit is reported before a full group.
SessionResult SessionCenter::checkSessionPolicy_i(Session& session, bool checkSystem, bool checkLinks) const
{
    refreshGroups(session);
    SessionResult result = checkSystem ? checkSystemPolicy_i(session) : SessionResult::Pass;
    if (result != SessionResult::Pass || !checkLinks) {
        return result;
    }
    result = checkUserOverLink(session.getUserName());
    return result == SessionResult::Pass ? checkGroupOverLink(session) : result;
}

// Needs only a name: the temporary session gets its groups from refreshGroups inside
// checkSessionPolicy, which lets the group limits be tested too. The user's own session limit is
// left out, since checkLinks is false.
SessionResult SessionCenter::checkSystemPolicy(const std::wstring& userName) const
{
    Session session;
    session.setUserName(userName);
    return checkSessionPolicy(session, true, false);
}

// Tests the system mode, then a repeated login, then the group limits, and stops at the first
// refusal.
SessionResult SessionCenter::checkSystemPolicy_i(const Session& session) const
{
    SessionResult result = checkSystemMode_i(session.getUserName());
    if (result == SessionResult::Pass) {
        result = checkLoginAgain(session.getUserName());
    }
    return result == SessionResult::Pass ? checkGroupOverLink(session) : result;
}

SessionResult SessionCenter::checkSystemMode(const std::wstring& userName) const
{
    const ReadGuard guard(m_sessionMutex);
    return checkSystemMode_i(userName);
}

// In single user mode a login must pass two tests: it must be the super user, and the table must
// hold no counted session. A second login of the super user is therefore refused as well.
SessionResult SessionCenter::checkSystemMode_i(const std::wstring& userName) const
{
    if (m_systemMode != SMGlobalInfo::SingleUser) {
        return SessionResult::Pass;
    }
    if (userName != SMGlobalInfo::getSuperUser()) {
        SM_TRACE(Warning, "SessionCenter::checkSystemMode_i>>Only admin can login while sigle user mode");
        return SessionResult::SingleUserMode;
    }
    if (m_table.anyCounted()) {
        SM_TRACE(Warning, "SessionCenter::checkSystemMode_i>>There is already exist user while sigle user mode");
        return SessionResult::SingleUserMode;
    }
    return SessionResult::Pass;
}

// Matters only in single session mode, where one counted session of the user is enough to refuse
// the next.
SessionResult SessionCenter::checkLoginAgain(const std::wstring& userName) const
{
    if (m_sessionMode == SMGlobalInfo::SingleSession && !m_table.countedOfUser(userName).empty()) {
        SM_TRACE(Warning, "SessionCenter::checkLoginAgain>>Already exist session of user:%ls whilesignle session mode",
                 userName);
        return SessionResult::SingleSession;
    }
    return SessionResult::Pass;
}

SessionResult SessionCenter::checkUserOverLink(const std::wstring& userName) const
{
    const auto user = SMRelCacheMgr::instance()->getUserCacheInfoForLogin(userName);
    if (!user) {
        return SessionResult::UnknownUser;
    }
    // The new session is not in the table yet, hence the >=. With maxLoginNum 3, two counted
    // sessions let a third in, while three refuse a fourth.
    if (user->maxLoginNum != kUnlimitedSessions && std::ssize(m_table.countedOfUser(userName)) >= user->maxLoginNum) {
        SM_TRACE(Warning, "SessionCenter::checkUserOverLink>>>userName: %ls over max session limit", userName);
        return SessionResult::UserSessionLimit;
    }
    return SessionResult::Pass;
}

// One full group is enough to refuse, even if the user's other groups have room. The super user is
// recognised by name and skips the group limits.
SessionResult SessionCenter::checkGroupOverLink(const Session& session) const
{
    if (session.getUserName() == SMGlobalInfo::getSuperUser()) {
        SM_TRACE(Progress, "SessionCenter::checkGroupOverLink>>SuperUser no need check. check pass!");
        return SessionResult::Pass;
    }
    const std::map<std::wstring, int>& counts = m_table.countedByGroup();
    for (const std::wstring& name : session.getGroupsName()) {
        const auto group = SMRelCacheMgr::instance()->getGroup(name);
        // A group the cache does not know sets no limit, just like one marked unlimited.
        if (!group || group->maxSession == kUnlimitedSessions) {
            continue;
        }
        // A group without an entry has no counted sessions; calling at() without the test would
        // throw for it.
        const int count = counts.contains(name) ? counts.at(name) : 0;
        SM_TRACE(Progress, "SessionCenter::checkGroupOverLink>>>groupName=%ls getGroupSessionNum=%d, maxNum=%ld", name,
                 count, group->maxSession);
        if (count >= group->maxSession) {
            SM_TRACE(Warning, "SessionCenter::checkGroupOverLink>>>userName=%ls group over max session limit",
                     session.getUserName());
            return SessionResult::GroupSessionLimit;
        }
    }
    return SessionResult::Pass;
}

// Judges the account alone, without looking at the session table: it must be found, then valid,
// then within its login duration. An account that is not found gives Refused here, whereas
// checkUserOverLink answers UnknownUser.
SessionResult SessionCenter::checkUserPolicy(const Session& session)
{
    const auto user = SMRelCacheMgr::instance()->getUserCacheInfoForLogin(session.getUserName());
    if (!user) {
        SM_TRACE(Warning, "SessionCenter::checkUserPolicy>>db err");
        return SessionResult::Refused;
    }
    if (!user->accountValidity) {
        SM_TRACE(Warning, "SessionCenter::checkUserPolicy>>user is not valid");
        return SessionResult::Disabled;
    }
    if (!checkLoginduration(user->userName, SMDateTime(), user->igFlag, user->loginDuration)) {
        SM_TRACE(Warning, "SessionCenter::checkUserPolicy>>user not in login duration");
        return SessionResult::OutsideDuration;
    }
    return SessionResult::Pass;
}

// Joins the system checks with the account checks, the system's refusal coming first. Group limits
// are tested with the groups already in the session, as nothing refreshes them on this path.
SessionResult SessionCenter::checkReturn(const Session& session) const
{
    const SessionResult result = checkSystemPolicy_i(session);
    return result == SessionResult::Pass ? checkUserPolicy(session) : result;
}

} // namespace Nerbsm
