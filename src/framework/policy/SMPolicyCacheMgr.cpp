/*
 * Keeps the security policies in memory as a copy of the database and answers questions about
 * them. loadSMPolicys fills the copy, setSMPolicy writes to the database first and to the copy
 * only after that succeeded, and the getters fetch single values through valueOf. m_PolicyMutex
 * guards the copy, and neither function holds it during its database calls. checkSMPolicy judges a
 * proposed change without storing it; setSMPolicy does not call it, so checking is a separate step
 * that belongs before it.
 */
#include "framework/policy/SMPolicyCacheMgr.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <set>

#include "db/core/CacheEdit.h"
#include "db/engine/SMDBEngine.h"
#include "framework/policy/PolicyNames.h"
#include "framework/policy/PolicyRules.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/TimerHandler.h"

namespace Nerbsm {

namespace {

using namespace Policy;

constexpr std::size_t kLongestUserName = 32;

/// 31 December 2037, 00:00 local standard time.
std::int32_t never()
{
    // tm_mon counts from 0 and tm_year from 1900, so these fields mean December 2037. The date
    // lies just below the end of 32-bit time in January 2038, so the cast keeps its value.
    std::tm day{.tm_mday = 31, .tm_mon = 11, .tm_year = 2037 - 1900};
    return static_cast<std::int32_t>(std::mktime(&day));
}

std::string listed(const PolicyValues& values)
{
    std::string text;
    for (const auto& [name, value] : values) {
        text += name + ':' + std::to_string(value) + ',';
    }
    return text;
}

} // namespace

// False does not always mean that nothing was loaded: if only the missing auto-lock policy could
// not be added, the other policies are in use all the same.
bool SMPolicyCacheMgr::loadSMPolicys()
{
    PolicyMap loaded;
    if (SMDBEngine::getAllSMPolicys(loaded) != STATUS_OK) {
        SM_TRACE(Failure, "SMPolicyCacheMgr::loadSMPolicys>>Fail to get all sm policys");
        return false;
    }
    bool complete = true;
    // Without this entry the policy would read as 0, which checkAccPolicy refuses, so a change of
    // any other account policy would fail unless it also set this one. The default of -1 means
    // off.
    if (!loaded.contains(ACC_AUTO_LOCK_MINUTES)) {
        const PolicyPair neverLock{ACCOUNT_POLICY, ACC_AUTO_LOCK_MINUTES, -1};
        std::vector inserts{neverLock};
        complete = SMDBEngine::UpdateSMPolicy(inserts, {}) == STATUS_OK;
        if (complete) {
            loaded.emplace(ACC_AUTO_LOCK_MINUTES, neverLock);
        } else {
            SM_TRACE(Failure, "SMPolicyCacheMgr::loadSMPolicys>>add AccountPolicy ACC_AUTO_LOCK_MINUTES falied");
        }
    }
    // Locked only for the swap. The guard is destroyed before `loaded`, so the old policies are
    // freed after the lock is released.
    const WriteGuard guard(m_PolicyMutex);
    m_policies.swap(loaded);
    return complete;
}

bool SMPolicyCacheMgr::setSMPolicy(const PolicyPairSeq& policies)
{
    SM_TRACE(Detail, "SMPlicyCacheMgr::setSMPolicy");
    // The database, not the copy in memory, decides which policies are inserted and which are
    // updated.
    PolicyMap stored;
    if (SMDBEngine::getAllSMPolicys(stored) != STATUS_OK) {
        SM_TRACE(Failure, "SMPolicyCacheMgr::setSMPolicy>>Fail to get all exist sm policys");
        return false;
    }

    // Of two pairs with one name the later counts, and a stored policy keeps its type.
    PolicyMap changed;
    for (const PolicyPair& pair : policies) {
        changed.insert_or_assign(pair.name.in(), pair);
    }
    std::vector<PolicyPair> inserts;
    std::vector<PolicyPair> updates;
    for (auto& [name, pair] : changed) {
        if (const auto known = stored.find(name); known != stored.end()) {
            pair.type = known->second.type;
            updates.push_back(pair);
        } else {
            inserts.push_back(pair);
        }
    }
    if (SMDBEngine::UpdateSMPolicy(inserts, updates) != STATUS_OK) {
        SM_TRACE(Failure, "SMPolicyCacheMgr::setSMPolicy>>Fail to update sm policys");
        return false;
    }

    // Reached only after the database took the change, so a failed update leaves the copy as it
    // was. Each entry is remembered before it is overwritten, as its old state is gone afterwards.
    CacheEdit edit(m_PolicyMutex);
    for (const auto& [name, pair] : changed) {
        edit.remember(m_policies, name);
        m_policies.insert_or_assign(name, pair);
        SM_TRACE(Progress, "SMPolicyCacheMgr::setSMPolicy>>policy name : %s, policy value : %d", name, pair.value);
    }
    return true;
}

PolicyPairSeq SMPolicyCacheMgr::getSMPolicy() const
{
    SM_TRACE(Detail, "SMPlicyCacheMgr::getSMPolicy");
    const ReadGuard guard(m_PolicyMutex);
    return toSequence<PolicyPairSeq>(m_policies, &PolicyMap::value_type::second);
}

PolicyPairSeq SMPolicyCacheMgr::getSMPwdPolicy() const
{
    SM_TRACE(Detail, "SMPlicyCacheMgr::getSMPwdPolicy");
    const ReadGuard guard(m_PolicyMutex);
    PolicyPairSeq policies;
    for (const auto& [name, pair] : m_policies) {
        if (pair.type == PASSWORD_POLICY) {
            append(policies, pair);
        }
    }
    return policies;
}

// An unknown name gives 0 without an error, and what 0 means depends on the policy: on for a
// switch, no limit for the maximum password age.
std::int16_t SMPolicyCacheMgr::valueOf(const char* name) const
{
    const ReadGuard guard(m_PolicyMutex);
    const auto policy = m_policies.find(name);
    return policy == m_policies.end() ? std::int16_t{0} : policy->second.value;
}

std::int16_t SMPolicyCacheMgr::tracedValueOf(const char* name, const char* getter) const
{
    const std::int16_t value = valueOf(name);
    SM_TRACE(Detail, "%s>>%d ", getter, value);
    return value;
}

std::uint16_t SMPolicyCacheMgr::getMaxLoginNum() const
{
    return tracedValueOf(kMaxLoginRetryNum, "SMPlicyCacheMgr::getMaxLoginNum");
}

// -1 means that a locked user is not released automatically.
std::int16_t SMPolicyCacheMgr::getReleaseTime() const
{
    return valueOf(kAutoUnlockTime);
}

std::int16_t SMPolicyCacheMgr::getInvaildLoginDelayTimePolicy() const
{
    return tracedValueOf(kUserInvalidLoginDelayTime, "SMPlicyCacheMgr::getInvaildLoginDelayTimePolicy");
}

std::uint16_t SMPolicyCacheMgr::getPasswordHistoryLen() const
{
    return tracedValueOf(kMaxHistoryPassCount, "SMPlicyCacheMgr::getPasswordHistroyLen");
}

std::uint16_t SMPolicyCacheMgr::getPwdHisMonth() const
{
    return tracedValueOf(kPwdHisMonth, "SMPlicyCacheMgr::getPwdHisMonth");
}

int SMPolicyCacheMgr::getTipOfPwdWillExpire() const
{
    return tracedValueOf(kPwdExpireTipDays, "SMPolicyCacheMgr::getTipOfPwdWillExpire");
}

int SMPolicyCacheMgr::getUnValidUserPolicy() const
{
    return tracedValueOf(kUserInvalidPolicy, "SMPolicyCacheMgr::getUnValidUserPolicy");
}

std::int16_t SMPolicyCacheMgr::getPwdMaxValiddays() const
{
    return tracedValueOf(kMaxPwdValidDays, "SMPolicyCacheMgr::getPwdMaxValiddays");
}

std::int16_t SMPolicyCacheMgr::getPwdMinValiddays() const
{
    return valueOf(kMinPwdValidDays);
}

std::int16_t SMPolicyCacheMgr::getUserNoLoginDays() const
{
    return valueOf(kMaxNoLoginDays);
}

bool SMPolicyCacheMgr::isSuperUserAllowLocked() const
{
    return tracedValueOf(kSuperUserNotAllowLocked, "SMPolicyCacheMgr::isSuperUserAllowLocked") == 0;
}

std::int32_t SMPolicyCacheMgr::getSysPwdValidDay(std::int32_t time, bool minimum) const
{
    return getUserPwdValidDay(time, valueOf(minimum ? kMinPwdValidDays : kMaxPwdValidDays), minimum);
}

// Adds whole days in seconds, so 30 days add 2,592,000.
std::int32_t SMPolicyCacheMgr::getUserPwdValidDay(std::int32_t time, std::int16_t days, bool minimum)
{
    // 0 days is no limit for a maximum and gives the far date. For a minimum it falls through and
    // gives `time` itself, so there is no waiting period.
    if (days == 0 && !minimum) {
        return never();
    }
    using Limits = std::numeric_limits<std::int32_t>;
    // Clamped to the range of the return type, because the cast alone would wrap a date beyond it.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(time + days * kSecondsPerDay, Limits::min(), Limits::max()));
}

// A user's own number of days takes precedence; the special value kSystemPwdValidDays refers to
// the system policy instead.
std::int32_t SMPolicyCacheMgr::getPwdValidDay(std::int32_t time, std::int16_t userDays, bool minimum) const
{
    return userDays == kSystemPwdValidDays ? getSysPwdValidDay(time, minimum)
                                           : getUserPwdValidDay(time, userDays, minimum);
}

// Lays the proposed values over the current ones, so that each is also checked against those that
// stay. Raising only the minimum length to 12 fails while the stored maximum is 10. Rules run only
// for the types touched, so an account value out of range does not block a change of password
// policies, and an empty proposal passes.
bool SMPolicyCacheMgr::checkSMPolicy(const PolicyPairSeq& policies) const
{
    PolicyValues merged;
    std::set<PolicyType> touched;
    {
        // The lock ends with this block; tracing and checking then work on the merged values
        // alone.
        const ReadGuard guard(m_PolicyMutex);
        for (const auto& [name, pair] : m_policies) {
            merged[name] = pair.value;
        }
        for (const PolicyPair& pair : policies) {
            merged[pair.name.in()] = pair.value;
            touched.insert(pair.type);
            // A pair must not escape its rules by claiming another type.
            if (const auto known = m_policies.find(pair.name.in()); known != m_policies.end()) {
                touched.insert(known->second.type);
            }
        }
    }
    SM_TRACE(Progress, "SMPolicyCacheMgr::checkSMPolicy>>%s", listed(merged));
    return (!touched.contains(PASSWORD_POLICY) || checkPwdPolicy(merged)) &&
           (!touched.contains(ACCOUNT_POLICY) || checkAccPolicy(merged));
}

UserPolicyCheckResult SMPolicyCacheMgr::checkUserNameMinLen(const std::wstring& name) const
{
    const std::int16_t shortest = valueOf(kMinUserLength);
    SM_TRACE(Detail, "SMPolicyCacheMgr::checkUserNameMinLen>>MinLen = %d CurrLen =%d", shortest, name.size());
    // std::ssize keeps the comparison signed. With size() a negative minimum would turn into a
    // huge unsigned number and every name would be too short.
    return std::ssize(name) >= shortest ? USER_POLICY_SUCCESS : USER_POLICY_USERNAME_TOO_SHORT;
}

UserPolicyCheckResult SMPolicyCacheMgr::checkUserNameMaxLen(const std::wstring& name)
{
    SM_TRACE(Detail, "SMPolicyCacheMgr::checkUserNameLen>>MaxLen = %d CurrLen =%d", kLongestUserName, name.size());
    // The limit itself is allowed: 32 wide characters pass, 33 do not.
    return name.size() <= kLongestUserName ? USER_POLICY_SUCCESS : USER_POLICY_USERNAME_TOO_LONG;
}

UserPolicyCheckResult SMPolicyCacheMgr::checkUserNameFirstChar(const std::wstring& name)
{
    SM_TRACE(Detail, "SMPolicyCacheMgr::checkUserNameFirstChar");
    // The test for an empty name must come first, as front() is undefined on an empty string.
    return name.empty() || name.front() == L' ' ? USER_POLICY_USERNAME_FIRST_CHAR_ERROR : USER_POLICY_SUCCESS;
}

bool SMPolicyCacheMgr::isSpecialCharater(char c)
{
    // Only ASCII digits and letters are ordinary. Everything else counts as special, including
    // spaces and each byte of a multi-byte UTF-8 character.
    return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

} // namespace Nerbsm
