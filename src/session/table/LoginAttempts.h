#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/events/UserAlarms.h"
#include "platform/os/RWLock.h"

namespace Nerbsm {

/// The failed logins under one name, which need not be a user's.
struct LoginAttempt {
    std::wstring user;
    std::int32_t userID = 0; ///< 0 when no user has the name.
    std::int16_t attemptNum = 0;
    std::int32_t lastAttemptTime = 0; ///< Seconds since the last failure.
    std::vector<std::string> attemptIPs;
    bool lockFlag = false;
    std::int32_t lockedTime = 0; ///< Seconds since the lock began.
};

/// The part of `SessionCenter` that counts failed logins, locks users out and releases them. The records live in
/// memory only, behind a leaf lock. Names match as user names do.
class LoginAttempts {
public:
    /// As a release time or a remaining time: the lock does not end by itself.
    static constexpr std::int32_t kNever = -1;

    std::optional<LoginAttempt> findAttempt(const std::wstring& userName) const;
    bool isUserLocked(const std::wstring& userName) const;
    /// By user id, for every user who has a record.
    std::map<std::int32_t, bool> getUserLockFlags() const;
    /// Seconds until the lock ends, or `kNever`.
    static std::int32_t getRemainTime(const LoginAttempt& attempt);
    /// The same in minutes, rounded up.
    static std::int32_t getRemainMinutes(const LoginAttempt& attempt);

    /// Counts one failure, in one step. The failure that meets "MaxLoginRetryNum" locks the user and announces it.
    void recordAttemptLogin(std::int32_t userID, const std::wstring& userName, const std::string& terminal);
    /// Adds to the addresses of an existing record.
    void addAttemptIP(const std::wstring& userName, const std::string& terminal);

    /// Forgets the record; for a locked one it also clears the alarm.
    void removeAttempt(const std::wstring& userName, bool onlyIfLocked);
    /// Releases whoever has been locked for more than `releaseMinutes`. With `advance` a tick passes first.
    void AutoUnlockUser(std::int32_t releaseMinutes, bool advance);
    /// Forgets the unlocked records that a lowered maximum has overtaken.
    void AutoReleaseUserAttempt(std::int32_t maxAttempts);

    // Alarms answer 0 when the adapter took them.

    std::int32_t getLoginAttmpMaxAlarmID() const { return m_loginAttmpMaxAlarmID; }
    static int SendAlarm(AlarmKind kind, std::int32_t alarmID, const std::wstring& userName,
                         const std::string& additional);
    /// Reports users who were given the rights of an administrator or an SM manager.
    static int sendAllocateSuperOrSMMgrUserAlarm(const std::vector<std::wstring>& userNames);
    /// Clears the lock-out alarm of each user.
    void sendAllUsersRecoverAlarm(const std::vector<std::wstring>& userNames) const;

protected:
    static constexpr std::int32_t kTickSeconds = 10;

    LoginAttempts();
    ~LoginAttempts() = default;

    /// Lets a tick pass, and forgets the unlocked records that are older than the clear time.
    void ageAttempts();

private:
    static std::int32_t acquireClearTime();
    static std::int32_t loadAlarmID();
    bool clearLockAlarm(const std::wstring& userName) const;
    void announceRelease(const std::wstring& userName) const;

    const std::int32_t m_clearAttemptTime;
    const std::int32_t m_loginAttmpMaxAlarmID;
    mutable RWLock m_attemptMutex;
    std::map<std::wstring, LoginAttempt> m_attemptList;
};

} // namespace Nerbsm
