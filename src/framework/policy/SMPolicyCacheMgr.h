#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "idl/Security.h"
#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

enum UserPolicyCheckResult {
    USER_POLICY_SUCCESS = 0,
    USER_POLICY_USERNAME_TOO_SHORT = 1,
    USER_POLICY_USERNAME_TOO_LONG = 2,
    USER_POLICY_USERNAME_FIRST_CHAR_ERROR = 3,
};

/// As a user's own number of password-validity days: follow the system's policy.
inline constexpr std::int16_t kSystemPwdValidDays = 1000;

/// The password and account policies. Its lock is a leaf. A policy that is not stored reads as 0.
class SMPolicyCacheMgr {
public:
    /// False when the database fails.
    bool loadSMPolicys();
    /// Stores the pairs, unchecked, and then caches them. False, with nothing changed, when the database fails.
    bool setSMPolicy(const PolicyPairSeq& policies);
    /// In ascending order of name.
    PolicyPairSeq getSMPolicy() const;
    PolicyPairSeq getSMPwdPolicy() const;

    // The unsigned getters read -1 as 65535.
    std::uint16_t getMaxLoginNum() const;
    /// Minutes until a locked account is unlocked; -1 for never.
    std::int16_t getReleaseTime() const;
    std::int16_t getInvaildLoginDelayTimePolicy() const;
    std::uint16_t getPasswordHistoryLen() const;
    std::uint16_t getPwdHisMonth() const;
    int getTipOfPwdWillExpire() const;
    /// What becomes of an inactive user: 1 disabled, 0 deleted, -1 nothing.
    int getUnValidUserPolicy() const;
    std::int16_t getPwdMaxValiddays() const;
    std::int16_t getPwdMinValiddays() const;
    std::int16_t getUserNoLoginDays() const;
    bool isSuperUserAllowLocked() const;

    /// `time` advanced by the system's minimum or maximum password validity.
    [[nodiscard]] std::int32_t getSysPwdValidDay(std::int32_t time, bool minimum) const;
    /// `time` advanced by `days`, at most to the last 32-bit time. A maximum of 0 days gives 31 December 2037.
    [[nodiscard]] static std::int32_t getUserPwdValidDay(std::int32_t time, std::int16_t days, bool minimum);
    /// Whichever of the two applies to a user whose own setting is `userDays`.
    [[nodiscard]] std::int32_t getPwdValidDay(std::int32_t time, std::int16_t userDays, bool minimum) const;

    /// True when the policies that would result from storing these pairs are in range and agree with one another.
    bool checkSMPolicy(const PolicyPairSeq& policies) const;
    UserPolicyCheckResult checkUserNameMinLen(const std::wstring& name) const;
    static UserPolicyCheckResult checkUserNameMaxLen(const std::wstring& name);
    static UserPolicyCheckResult checkUserNameFirstChar(const std::wstring& name);
    /// True for all but the ASCII letters and digits.
    static bool isSpecialCharater(char c);

private:
    using PolicyMap = std::map<std::string, PolicyPair>;

    std::int16_t valueOf(const char* name) const;
    /// Reads a policy and traces it under the getter's name.
    std::int16_t tracedValueOf(const char* name, const char* getter) const;

    mutable Nerb::RWLock m_PolicyMutex;
    PolicyMap m_policies;
};

struct SMPolicyCacheMgrSingleton : preinit_Singleton<SMPolicyCacheMgr> {};

} // namespace Nerbsm
