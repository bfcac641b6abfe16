#include "session/login/LoginRecMgr.h"

#include "db/engine/SMDBEngine.h"
#include "framework/OnDemand.h"
#include "platform/log/Trace.h"
#include "runtime/settings/SMXMLParser.h"

namespace Nerbsm {

namespace {

OnDemand<LoginRecMgr> theManager;

std::optional<std::wstring> readText(const std::string& key)
{
    return SMXMLParser::sgetMsg("/SM/loginstatus/", key);
}

/// tbl_SMLoginRec and tbl_SMUser keep times as 32-bit seconds.
std::int32_t storedTime(std::int64_t time)
{
    return static_cast<std::int32_t>(time);
}

} // namespace

LoginRecMgr* LoginRecMgr::Instance()
{
    return theManager.get();
}

void LoginRecMgr::destroy()
{
    theManager.release();
}

LoginRecMgr::LoginRecMgr()
{
    const auto enabled = readText("enabled");
    if (!enabled) {
        SM_TRACE(Failure,
                 "LoginRecMgr::LoginRecMgr>>Getmsg Feature enabled From sm.xml Fail. Disable Login Record Function!");
    }
    m_enabled = enabled == L"1";

    for (std::size_t id = 0; id < kStatusCount; ++id) {
        if (const auto text = readText(std::to_string(id))) {
            m_statusTexts[id] = *text;
        } else {
            SM_TRACE(Failure, "LoginRecMgr::LoginRecMgr>>Getmsg Feature loginstatus:[%d] From sm.xml Fail. Set NULL!",
                     id);
        }
    }

    const auto success = readText("success");
    const auto fail = readText("fail");
    if (!success || !fail) {
        SM_TRACE(Failure,
                 "LoginRecMgr::LoginRecMgr>>Getmsg Feature loginresult:success/fail From sm.xml Fail. Set NULL!");
    }
    m_successText = success.value_or(L"");
    m_failText = fail.value_or(L"");
}

const std::wstring& LoginRecMgr::getLoginRecResult(LoginResult result) const
{
    return result == LoginResult::Success ? m_successText : m_failText;
}

bool LoginRecMgr::isEnabled(const char* operation, const char* verb) const
{
    if (!m_enabled) {
        SM_TRACE(Progress, "LoginRecMgr::%s>>Feature LoginRec Disabled. %s Nothing!", operation, verb);
    }
    return m_enabled;
}

std::optional<std::wstring> LoginRecMgr::statusText(LoginRecStatus status, const char* operation,
                                                    const char* verb) const
{
    if (!isEnabled(operation, verb)) {
        return std::nullopt;
    }
    if (const auto id = static_cast<std::size_t>(status); id < kStatusCount) {
        return m_statusTexts[id];
    }
    SM_TRACE(Failure, "LoginRecMgr::%s>>Unknown Login Status ID:%d, %s Fail!", operation, status, verb);
    return std::nullopt;
}

void LoginRecMgr::insertLoginRec(SMLoginRecInfo record) const
{
    const auto status = static_cast<LoginRecStatus>(record.statusID);
    const auto text = statusText(status, "insertLoginRec", "Insert");
    if (!text) {
        return;
    }
    const bool success = status == LoginRecStatus::Online;
    record.result = success ? m_successText : m_failText;
    record.status = *text;
    // A successful login forgets what went before the user's previous successful one.
    const auto history = success ? SMDBEngine::LoginRecHistory::FromLatestOfResult : SMDBEngine::LoginRecHistory::All;

    const std::lock_guard guard(m_mutex);
    if (SMDBEngine::InsertLoginRec(record, history) != STATUS_OK) {
        SM_TRACE(Failure, "LoginRecMgr::insertLoginRec>>Insert Login Record of User: %ls Fail!", record.userName);
    }
}

std::vector<SMLoginRecInfo> LoginRecMgr::getLoginRec(const std::wstring& userName) const
{
    std::vector<SMLoginRecInfo> records;
    const std::lock_guard guard(m_mutex);
    if (isEnabled("getLoginRec", "Get") && SMDBEngine::GetUserLoginRecords(userName, records) != STATUS_OK) {
        SM_TRACE(Failure, "LoginRecMgr::getLoginRec>>Get Login Records of User:%ls Fail!", userName);
    }
    return records;
}

void LoginRecMgr::clearLoginRec(const std::wstring& userName, std::int64_t before) const
{
    const std::lock_guard guard(m_mutex);
    if (isEnabled("clearLoginRec", "Clear") && SMDBEngine::DelLoginRec(userName, storedTime(before)) != STATUS_OK) {
        SM_TRACE(Failure, "LoginRecMgr::clearLoginRec>>Delete LoginRec of User:%ls Fail!", userName);
    }
}

void LoginRecMgr::updateLoginRec(std::int32_t sessionID, const std::wstring& userName, LoginRecStatus status,
                                 std::int64_t endTime) const
{
    const auto text = statusText(status, "updateLoginRec", "Update");
    if (text && SMDBEngine::UpdateLoginRec(userName, sessionID, static_cast<int>(status), *text, storedTime(endTime)) !=
                    STATUS_OK) {
        SM_TRACE(Failure, "LoginRecMgr::updateLoginRec>>Update LoginRec of User:%ls Fail!", userName);
    }
}

void LoginRecMgr::updateLoginRecByUserName(const std::set<std::wstring>& userNames, LoginRecStatus status,
                                           std::int64_t endTime) const
{
    if (userNames.empty()) {
        return;
    }
    const auto text = statusText(status, "updateLoginRecByUserName", "Update");
    if (text && SMDBEngine::UpdateLoginRecByUserName(userNames, static_cast<int>(status), *text, storedTime(endTime)) !=
                    STATUS_OK) {
        SM_TRACE(Failure, "LoginRecMgr::updateLoginRecByUserName>>Update updateLoginRecForDisable Fail!");
    }
}

bool LoginRecMgr::updateUserLogOutDate(const std::wstring& userName, std::int64_t date) const
{
    const bool stored = SMDBEngine::UpdateUserLogOutDate(userName, storedTime(date)) == STATUS_OK;
    if (!stored) {
        SM_TRACE(Failure, "LoginRecMgr::updateUserLogOutDate>>Update Logout time of User:%ls Fail!", userName);
    }
    return stored;
}

bool LoginRecMgr::updateUserLogOutDate(const std::set<std::wstring>& userNames, std::int64_t date) const
{
    const bool stored = SMDBEngine::UpdateUserLogOutDate(userNames, storedTime(date)) == STATUS_OK;
    if (!stored) {
        SM_TRACE(Failure, "LoginRecMgr::updateUserLogOutDate>>Update Logout Fail! %d", userNames.size());
    }
    return stored;
}

} // namespace Nerbsm
