#pragma once

// Steps of stories about logins and sessions.

#include <thread>

#include "framework/events/SMEventType.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "session/SessionManagerImpl.h"
#include "session/worker/SMDealThread.h"
#include "support/Service.h"

namespace Nerbsm::Testing {

inline constexpr char kWrongPassword[] = "Wr0ng-Secret";

inline SessionManagerImpl& sessions()
{
    return *SessionManagerSingleton::instance();
}

inline std::int32_t sessionID(const SecurityToken& token)
{
    return TokenFields(token).sessionID;
}

inline SecurityToken tokenFrom(std::string_view text)
{
    SecurityToken token;
    SMToken::convertToken(token, text);
    return token;
}

/// The token with the last character of its sign changed.
inline SecurityToken forged(SecurityToken token)
{
    CORBA::Octet& last = token[token.length() - 1];
    last = last == '0' ? '1' : '0';
    return token;
}

/// Why `work` is refused as a login; nothing when it passes.
inline std::optional<LoginReason> loginRefusalOf(const std::function<void()>& work)
{
    try {
        work();
        return std::nullopt;
    } catch (const SM_LOGIN_FAILURE& failure) {
        return reasonOf(failure);
    }
}

/// The processor time that `work` takes on this thread, which the machine's other work does not stretch.
inline double processorSecondsOf(const std::function<void()>& work)
{
    const auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    };
    const double start = now();
    work();
    return now() - start;
}

inline std::optional<LoginReason> tryLogin(const std::wstring& user, std::string_view password = kPassword,
                                           const char* terminal = kTerminal)
{
    return loginRefusalOf([&] { login(user, password, terminal); });
}

/// Returns once the worker holds a package back, having met a lock that it could not pass.
inline void waitUntilHeldBack()
{
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (SMDealThread::instance()->heldBack() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the worker never held a package back";
        std::this_thread::sleep_for(5ms);
    }
}

/// Whether the client gets its session back.
inline bool revives(const SecurityToken& token, const char* address = kTerminal)
{
    return refusalOf([&] { own(sessions().activeSession(token, address)); }).empty();
}

/// The status in the session's row once the worker is idle; nothing without a row.
inline std::optional<SessionStatus> storedStatus(const SecurityToken& token)
{
    settle();
    const auto status = db()->value<int>("select Status from tbl_SessionTable where SessionID = :1", sessionID(token));
    return status ? std::optional(static_cast<SessionStatus>(*status)) : std::nullopt;
}

/// The status in the session's login record once the worker is idle.
inline LoginRecStatus recordedStatus(const SecurityToken& token)
{
    settle();
    const std::optional<int> status =
        db()->value<int>("select nerb_statusID from tbl_SMLoginRec where RecID = :1", sessionID(token));
    if (!status) {
        throw std::runtime_error("the session has no login record");
    }
    return static_cast<LoginRecStatus>(*status);
}

/// Lets time pass tick by tick, while the given sessions keep sending heartbeats.
inline void tickFor(std::chrono::seconds time, const std::vector<SecurityToken>& beating = {})
{
    for (; time > 0s; time -= 10s) {
        sessions().freshSessionTimes(toSequence<longSeq>(beating, sessionID));
        pass(10s);
    }
}

inline void setAccountPolicy(const char* name, std::int16_t value)
{
    ASSERT_TRUE(SMPolicyCacheMgrSingleton::instance()->setSMPolicy(
        toSequence<PolicyPairSeq>({PolicyPair{ACCOUNT_POLICY, name, value}})));
}

} // namespace Nerbsm::Testing
