#include "session/table/LoginAttempts.h"

#include <algorithm>
#include <limits>

#include "framework/events/SMEventManager.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/config/ConfigAdapter.h"
#include "platform/config/Setting.h"
#include "platform/config/SettingRules.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/TimerHandler.h"
#include "runtime/records/Names.h"
#include "runtime/settings/SMXMLParser.h"
#include "session/SessionNotices.h"

namespace Nerbsm {

namespace {

constexpr std::int32_t kMinute = kSecondsPerMinute;
/// More than an alarm's text has room for.
constexpr std::size_t kMaxAddresses = 256;

std::wstring keyOf(const std::wstring& userName)
{
    return SMGlobalInfo::getUserNameSensitive() ? userName : foldCase(userName);
}

void addAddress(LoginAttempt& attempt, const std::string& terminal)
{
    if (attempt.attemptIPs.size() < kMaxAddresses) {
        attempt.attemptIPs.push_back(terminal);
    }
}

} // namespace

LoginAttempts::LoginAttempts() : m_clearAttemptTime(acquireClearTime()), m_loginAttmpMaxAlarmID(loadAlarmID()) {}

std::int32_t LoginAttempts::acquireClearTime()
{
    constexpr const Nerb::SettingRule& kRule = Nerb::settingRule("/nerb/security/common/ClearLoginAttempt");
    const std::int32_t minutes = Nerb::settingNumber(kRule);
    SM_TRACE(Progress, "SessionCenter::acquireClearTime>>clear Login Attempt Time:%ld", minutes * kMinute);
    return minutes * kMinute;
}

std::int32_t LoginAttempts::loadAlarmID()
{
    constexpr std::int32_t kDefaultAlarmID = 153;

    const std::filesystem::path file = SMXMLParser::localeFile("SMAlarmInfo.xml");
    ConfigAdapter alarms;
    if (alarms.init(file) != ConfigAdapter::kDone) {
        SM_TRACE(Failure, "SessionCenter::getLoginAttmpMaxAlarmID>>init xml file %s fail!", file);
        return kDefaultAlarmID;
    }
    std::string text;
    if (const int result = alarms.getSysParam("/SMAlarmInfo/REMATCHMAX_ALARM", "AlarmID", text); result != 0) {
        SM_TRACE(Failure, "SessionCenter::getLoginAttmpMaxAlarmID>>Read AlarmID fail: %d!", result);
        return kDefaultAlarmID;
    }
    return toInt(text);
}

std::optional<LoginAttempt> LoginAttempts::findAttempt(const std::wstring& userName) const
{
    const ReadGuard guard(m_attemptMutex);
    const auto entry = m_attemptList.find(keyOf(userName));
    return entry == m_attemptList.end() ? std::nullopt : std::optional(entry->second);
}

bool LoginAttempts::isUserLocked(const std::wstring& userName) const
{
    const auto attempt = findAttempt(userName);
    return attempt && attempt->lockFlag;
}

std::map<std::int32_t, bool> LoginAttempts::getUserLockFlags() const
{
    std::map<std::int32_t, bool> flags;
    const ReadGuard guard(m_attemptMutex);
    for (const auto& [key, attempt] : m_attemptList) {
        if (isValidID(attempt.userID)) {
            flags[attempt.userID] = attempt.lockFlag;
        }
    }
    return flags;
}

std::int32_t LoginAttempts::getRemainTime(const LoginAttempt& attempt)
{
    const std::int32_t minutes = SMPolicyCacheMgrSingleton::instance()->getReleaseTime();
    if (minutes == kNever) {
        SM_TRACE(Progress, "SessionCenter::getRemainTime>>remain time is :-1");
        return kNever;
    }
    const std::int32_t remaining = minutes * kMinute - std::max(attempt.lockedTime, kTickSeconds);
    SM_TRACE(Progress, "SessionCenter::getRemainTime>>remain time is :%ld", remaining);
    return std::max(remaining, 0);
}

std::int32_t LoginAttempts::getRemainMinutes(const LoginAttempt& attempt)
{
    const std::int32_t seconds = getRemainTime(attempt);
    return seconds == kNever ? kNever : (seconds + kMinute - 1) / kMinute;
}

void LoginAttempts::recordAttemptLogin(std::int32_t userID, const std::wstring& userName, const std::string& terminal)
{
    const int maxAttempts = SMPolicyCacheMgrSingleton::instance()->getMaxLoginNum();
    SM_TRACE(Progress, "LoginProcess::updateLoginAtmptAndLock>>max login times in policy:%d", maxAttempts);

    WriteGuard guard(m_attemptMutex);
    const auto [entry, isFirst] = m_attemptList.try_emplace(keyOf(userName), LoginAttempt{userName, userID});
    if (isFirst) {
        SM_TRACE(Warning, "LoginProcess::updateLoginAtmptAndLock>>user:%ls's password wrong, add login attempt!!!",
                 userName);
    }
    LoginAttempt& attempt = entry->second;
    attempt.lastAttemptTime = 0;
    addAddress(attempt, terminal);
    if (attempt.attemptNum == std::numeric_limits<std::int16_t>::max() || ++attempt.attemptNum != maxAttempts) {
        return;
    }
    attempt.lockFlag = true;
    const std::wstring locked = attempt.user;
    guard.release();

    writeSystemLog(SessionLog::UserLocked, locked);
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kUserLocked, L"SM_ROOT", locked, L"user be locked ");
}

void LoginAttempts::addAttemptIP(const std::wstring& userName, const std::string& terminal)
{
    const WriteGuard guard(m_attemptMutex);
    if (const auto entry = m_attemptList.find(keyOf(userName)); entry != m_attemptList.end()) {
        addAddress(entry->second, terminal);
    }
}

void LoginAttempts::removeAttempt(const std::wstring& userName, bool onlyIfLocked)
{
    WriteGuard guard(m_attemptMutex);
    const auto entry = m_attemptList.find(keyOf(userName));
    if (entry == m_attemptList.end() || (onlyIfLocked && !entry->second.lockFlag)) {
        return;
    }
    const LoginAttempt removed = std::move(m_attemptList.extract(entry).mapped());
    guard.release();

    if (removed.lockFlag && !clearLockAlarm(removed.user)) {
        SM_TRACE(Failure, "SessionCenter::removeLocker>>>send alarm Fail ");
    }
}

void LoginAttempts::ageAttempts()
{
    const WriteGuard guard(m_attemptMutex);
    for (auto entry = m_attemptList.begin(); entry != m_attemptList.end();) {
        LoginAttempt& attempt = entry->second;
        attempt.lastAttemptTime += kTickSeconds;
        if (attempt.lastAttemptTime > m_clearAttemptTime && !attempt.lockFlag) {
            SM_TRACE(Progress, "SessionCenter::handle_timeout>>remove a attempter %ls", attempt.user);
            entry = m_attemptList.erase(entry);
        } else {
            ++entry;
        }
    }
}

void LoginAttempts::AutoUnlockUser(std::int32_t releaseMinutes, bool advance)
{
    std::vector<std::wstring> released;
    WriteGuard guard(m_attemptMutex);
    for (auto& [key, attempt] : m_attemptList) {
        if (!attempt.lockFlag) {
            continue;
        }
        attempt.lockedTime += advance ? kTickSeconds : 0;
        if (releaseMinutes != kNever && attempt.lockedTime > releaseMinutes * kSecondsPerMinute) {
            released.push_back(attempt.user);
        }
    }
    for (const std::wstring& userName : released) {
        m_attemptList.erase(keyOf(userName));
    }
    guard.release();

    for (const std::wstring& userName : released) {
        announceRelease(userName);
    }
}

void LoginAttempts::announceRelease(const std::wstring& userName) const
{
    if (!clearLockAlarm(userName)) {
        SM_TRACE(Failure, "SessionCenter::AutoUnlockUser>>>send alarm Fail ");
    }
    writeSystemLog(SessionLog::UserReleased, userName);
    UserNameSeq users;
    append(users, EUser::getUserStruct(userName, SMRelCacheMgr::instance()->getIDByName(SMClass::kUser, userName)));
    SMEventManagerSingleton::instance()->sendEventBase(SMEvent::kUsersReleased, L"SM_ROOT", userName, L"user release",
                                                       toAny(CORBA::Long{0}), toAny(users), 0);
    SM_TRACE(Progress, "SessionCenter::handle_timeout>>locked user  %ls be released ", userName);
}

void LoginAttempts::AutoReleaseUserAttempt(std::int32_t maxAttempts)
{
    const WriteGuard guard(m_attemptMutex);
    std::erase_if(m_attemptList,
                  [&](const auto& entry) { return !entry.second.lockFlag && entry.second.attemptNum >= maxAttempts; });
}

int LoginAttempts::SendAlarm(AlarmKind kind, std::int32_t alarmID, const std::wstring& userName,
                             const std::string& additional)
{
    const int result = pushUserAlarm(kind, alarmID, userName, additional, AlarmClearing::Automatic);
    if (result != 0) {
        traceAlarmFailure("LoginProcess::sendAlarm>>send alarm Fail ");
    }
    return result;
}

bool LoginAttempts::clearLockAlarm(const std::wstring& userName) const
{
    return SendAlarm(AlarmKind::Clear, m_loginAttmpMaxAlarmID, userName, "") == 0;
}

int LoginAttempts::sendAllocateSuperOrSMMgrUserAlarm(const std::vector<std::wstring>& userNames)
{
    constexpr std::int32_t kRightsAlarmID = 299;

    std::wstring users;
    for (std::size_t i = 0; i < userNames.size(); ++i) {
        users += userNames[i];
        appendListSeparator(userNames.size(), i, users);
    }
    const int result = pushUserAlarm(AlarmKind::Raise, kRightsAlarmID, users, "", AlarmClearing::Manual);
    if (result != 0) {
        SM_TRACE(Failure, "SessionCenter::sendAllocateSuperOrSMMgrUserAlarm>>send alarm Fail ");
    }
    return result;
}

void LoginAttempts::sendAllUsersRecoverAlarm(const std::vector<std::wstring>& userNames) const
{
    for (const std::wstring& userName : userNames) {
        if (!clearLockAlarm(userName)) {
            SM_TRACE(Failure, "SessionCenter::removeLocker>>>send alarm for user %ls Fail", userName);
        }
    }
}

} // namespace Nerbsm
