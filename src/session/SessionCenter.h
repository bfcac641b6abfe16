#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/core/SMDBResult.h"
#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"
#include "runtime/TimerHandler.h"
#include "runtime/records/Session.h"
#include "session/table/LoginAttempts.h"
#include "session/table/SessionKeys.h"
#include "session/table/SessionResult.h"
#include "session/table/SessionTable.h"

namespace Nerbsm {

enum class ForbidMode : std::int32_t { Normal = 2, SwitchPending = 3 };

/// The login sessions of the process, the modes that decide who gets one, and the tick that times them out.
///
/// Any thread may call. Answers are copies, in ascending order of session id; user names match exactly. Under the
/// table's lock only the relation cache is read: the database, the worker thread and events come after it.
class SessionCenter : public TimerHandler, public LoginAttempts, public SessionKeys {
public:
    /// As the owner of the transfer task: there is none.
    static constexpr std::int32_t kNoTaskSession = -2;

    /// Also loads the client types and the policies.
    explicit SessionCenter(SMGlobalInfo::SessionMode sessionMode = SMGlobalInfo::SingleSession,
                           SMGlobalInfo::SystemMode systemMode = SMGlobalInfo::MultiUser);
    /// Stores the active sessions as asleep, so that their clients can have them rebuilt after a restart. The session
    /// mapper must still exist.
    ~SessionCenter() override;

    void startTimer();
    void stopTimer();
    /// One tick of ten seconds.
    int handle_timeout(const ACE_Time_Value& now, const void* act) override;

    /// At start-up: has the stored sessions deleted in five days, unless they are rebuilt. False when the database
    /// fails.
    bool LoadAllSessionID();
    /// Forgets the sessions that stopped being live five days ago, and deletes their rows.
    void checkTimeoutInvalidSession();
    /// At shut-down, before the worker thread closes: posts the accounting stop of every live remote session.
    void stopAllAccounting();
    void dump() const;

    SMGlobalInfo::SessionMode getSessionMode() const { return m_sessionMode; }
    void setSessionMode(SMGlobalInfo::SessionMode mode) { m_sessionMode = mode; }
    SMGlobalInfo::SystemMode getSystemMode() const { return m_systemMode; }
    void setSystemMode(SMGlobalInfo::SystemMode mode) { m_systemMode = mode; }
    ForbidMode getForbidMode() const { return m_forbidMode; }
    void setForbidMode(ForbidMode mode) { m_forbidMode = mode; }

    // The token check. It allocates nothing and writes nothing that another reader uses.

    /// `Pass` for the very token of an active or temporary session; else `NoSession`, `Inactive` or `Refused`.
    SessionResult checkToken(std::string_view token) const
    {
        return checkToken(token, [](const Session&) {});
    }

    /// On `Pass`, also shows the session to `visit`, which runs under the table's lock: it takes what it needs, and
    /// calls nothing that may itself ask the table under another lock.
    template <class Visit>
    SessionResult checkToken(std::string_view token, Visit&& visit) const
    {
        return checkToken(token, TokenFields(token), visit);
    }

    /// The same for a token whose fields the caller has read already: `fields` are those of `token`.
    template <class Visit>
    SessionResult checkToken(std::string_view token, const TokenFields& fields, Visit&& visit) const
    {
        const ReadGuard guard(m_sessionMutex);
        const Session* session = m_table.find(fields.sessionID);
        const SessionResult result = judgeToken(session, token, fields);
        if (result == SessionResult::Pass) {
            visit(*session);
        }
        return result;
    }

    /// Nothing unless the whole token is the session's own.
    std::optional<SessionStatus> getSessionStatus(std::string_view token) const;

    // Look-ups. None of them checks a token.

    /// Finds a live or temporary session.
    std::optional<Session> findSession(std::int32_t sessionID) const;
    /// Shows that session to `visit`, as `checkToken` does. False when there is none.
    template <class Visit>
    bool visitSession(std::int32_t sessionID, Visit&& visit) const
    {
        const ReadGuard guard(m_sessionMutex);
        const Session* session = findUsable(sessionID);
        if (session) {
            visit(*session);
        }
        return session != nullptr;
    }
    /// Goes by the token's session number alone. A service token gets a made-up session of the super user.
    std::optional<Session> findSessionByToken(std::string_view token) const;
    /// The user's live sessions, without the hidden ones.
    std::vector<Session> findSession(const std::wstring& userName) const;
    /// Whether there is such a session.
    bool isLogin(const std::wstring& userName) const;
    /// Whether the first such session is marked inactive.
    bool isFirstSessionInactive(const std::wstring& userName) const;
    /// The live sessions of a terminal, hidden ones too.
    std::vector<Session> findSession(const std::string& terminal) const;
    /// The live sessions.
    std::vector<Session> findSessionAll(bool withHidden) const;
    /// The live and dormant sessions, hidden ones too.
    std::vector<Session> findSessionAllType() const;
    /// The same, of these users.
    std::vector<Session> findSessionEx(const std::set<std::wstring>& userNames) const;
    /// The status of a session that `isEnded`; nothing for any other.
    std::optional<SessionStatus> getEndedStatus(std::int32_t sessionID) const;
    /// The ids of the live sessions by user id. A set may be empty.
    std::map<std::int32_t, std::set<std::int32_t>> getUserOnlineInfo() const;
    /// How many live sessions, hidden ones aside, each group has. A group without any is left out.
    std::map<std::wstring, int> getGroupSessionNum() const;
    /// Whether a login may name this client type.
    bool findClientType(std::int16_t clientType) const;

    // Admission.

    /// In one step, gives the session its user's present groups, checks it and adds it. `checkSystem` applies the
    /// two modes and the groups' limits; `checkLinks` the user's and the groups' limits.
    SessionResult checkAndAddSession(Session& session, bool checkSystem, bool checkLinks);
    /// The same checks, adding nothing.
    SessionResult checkSessionPolicy(Session& session, bool checkSystem, bool checkLinks) const;
    SessionResult checkSystemPolicy(const std::wstring& userName) const;
    SessionResult checkSystemMode(const std::wstring& userName) const;
    /// Adds it unchecked.
    void addSession(const Session& session);

    // Signs of life.

    /// A heartbeat: `Pass`, or `NoSession` unless the session is live.
    SessionResult freshSessionListTime(std::int32_t sessionID);
    /// Wakes the token's session, or rebuilds it from its row after a restart. Throws SM_INVALID_TOKEN.
    void activeSessionFromClient(const SecurityToken& token, const char* ip);

    // Changes. An unknown session is ignored.

    /// Ends in memory each live or dormant session whose row says that it has ended, as the change that ended it does
    /// once it has committed. False when the rows cannot be read, which changes nothing.
    bool followStoredEnds();
    /// Changes the status in memory. One that `isEnded` is also sent after the session's row, which the worker thread
    /// may not have written yet.
    void updateStatus(std::int32_t sessionID, SessionStatus status);
    /// Makes a session usable that had to change its password, unless it has been ended meanwhile. The outcome is sent
    /// after the login's own writes of the row.
    void resumeAfterPasswordChange(std::int32_t sessionID, SessionStatus status);
    /// Ends every other live or dormant session, and gives the names of their users. The ends of those in `stored`,
    /// whose rows the caller has ended itself, are kept from its `PostedEnds`.
    std::set<std::wstring> setSinglemodeExcept(std::int32_t keepID, const std::set<std::int32_t>& stored);
    /// Ends the user's other live or dormant sessions in the database, in memory and in the login records. A row that
    /// cannot be written is left to the worker, as the end in memory is sent after it: a `PostedEnds` of the caller's
    /// may wait for that. Stops at the first failure to store the user's logout date.
    void kickSession(const std::wstring& userName, std::int32_t keepID);

    /// For a logout: removes the session whose own token this is, whatever its status, and hands it over. Its id is
    /// marked as deleted until the worker has handled the `SMLogoutPkg` that the caller must post.
    std::optional<Session> takeSession(std::string_view token);
    /// For a logout with a token whose session is not in memory: the session that the token could still rebuild from
    /// its row, taken as `takeSession` takes one, so that nothing rebuilds it any more. Nothing when the session is in
    /// memory or could not be rebuilt. Throws SM_DB_ERROR when the row cannot be read.
    std::optional<Session> takeStoredSession(const SMToken& token);
    bool isDeletedSessionID(std::int32_t sessionID) const;
    /// For the worker, once the row is gone: forgets all that is left of the session.
    void deleteDeletedSessionID(std::int32_t sessionID);
    /// Removes the session whose own token this is, from memory only.
    void removeSession(std::string_view token);
    /// Removes all the user's sessions, from memory only.
    void removeSession(const std::wstring& userName);

    /// Adds a group to, or takes it from, every session of the users.
    void updateSessionGroup(const std::vector<std::wstring>& userNames, const std::wstring& group, std::int32_t groupID,
                            bool add);
    /// Gives every session of the user the groups that the relation cache holds now.
    void updateSessionGroupInfo(const std::wstring& userName);
    /// The same for all these users at once: it reads their groups first, then takes the table's lock once.
    void updateSessionGroupInfo(const std::set<std::wstring>& userNames);

    /// In remote-login mode: posts the session's accounting stop and forgets its remote id. `caller` is for the trace.
    void stopAccounting(const Session& session, const char* caller);

    /// The owner of the transfer task is forgotten when its session stops being live.
    void setRunningTaskSessionID(std::int32_t sessionID);
    bool isTaskRunning() const;

private:
    struct Overdue;

    static SessionResult judgeToken(const Session* session, std::string_view token, const TokenFields& fields);
    static void refreshGroups(Session& session);
    static Session createSupserSession(std::int32_t sessionID);
    static SessionResult checkUserPolicy(const Session& session);
    void initClientTypeCache();
    /// At a stop: deletes the rows that the worker could not, lest a restart rebuild their ended sessions, and stores
    /// the live sessions as asleep. All or nothing, and in one wait for the database at most.
    void storeAtStop() const;

    SessionResult activeSession(std::int32_t sessionID, std::string_view token);
    SessionResult rebuildSession(const SMToken& token);
    /// The read of the token's row, and whether the token may have its session back, which `session` then is.
    std::pair<SMDBResult, SessionResult> readStoredSession(const SMToken& token, Session& session) const;
    bool isInTable(std::int32_t sessionID) const;

    void checkSessionTimeOut();
    std::vector<Overdue> markOverdueSessions(std::int64_t now);
    void announceAsleep(const Session& session, std::int64_t now);
    void removeUnchangedPasswordSession(const Session& session, std::int64_t now);
    void checkTempTokenTimeOut();

    // The caller of these holds m_sessionMutex.
    const Session* findUsable(std::int32_t sessionID) const;
    const Session* findOwner(std::string_view token) const;
    void addSession_i(const Session& session);
    void removeSession_i(std::int32_t sessionID);
    void updateStatus_i(std::int32_t sessionID, SessionStatus status, std::int64_t now);
    void releaseTaskOf(std::int32_t sessionID);
    SessionResult activeSingleSession(const Session& session);
    /// The rules for a session that was admitted once and wants to be live again.
    SessionResult checkReturn(const Session& session) const;
    SessionResult checkSessionPolicy_i(Session& session, bool checkSystem, bool checkLinks) const;
    SessionResult checkSystemPolicy_i(const Session& session) const;
    SessionResult checkSystemMode_i(const std::wstring& userName) const;
    SessionResult checkLoginAgain(const std::wstring& userName) const;
    SessionResult checkUserOverLink(const std::wstring& userName) const;
    SessionResult checkGroupOverLink(const Session& session) const;

    std::atomic<SMGlobalInfo::SessionMode> m_sessionMode;
    std::atomic<SMGlobalInfo::SystemMode> m_systemMode;
    std::atomic<ForbidMode> m_forbidMode = ForbidMode::Normal;
    std::set<std::int32_t> m_clientTypes;
    std::uint64_t m_ticks = 0;

    /// Lets one activation or sweep run at a time: none works from a row that another has outdated, and the worker
    /// gets their packages in the order of their changes.
    std::mutex m_activationMutex;

    mutable RWLock m_sessionMutex;
    SessionTable m_table;
    std::set<std::int32_t> m_deletedSessionIDs;
    /// When each session stopped being live.
    std::map<std::int32_t, std::int64_t> m_sesIDInvalidTimeMap;
    std::int32_t m_runningTaskSessionID = kNoTaskSession;
};

struct SessionCenterSingleton : preinit_Singleton<SessionCenter> {};

} // namespace Nerbsm
