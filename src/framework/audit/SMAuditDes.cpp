#include "framework/audit/SMAuditDes.h"

#include "framework/audit/AuditText.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "runtime/records/Names.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

namespace {

std::wstring counts(std::size_t total, std::size_t succeeded)
{
    const std::wstring& next = textOf(LogResult::ValueSeparator);
    return labelled(LogResult::Total, std::to_wstring(total)) + next +
           labelled(LogResult::Succeeded, std::to_wstring(succeeded)) + next +
           labelled(LogResult::Failed, std::to_wstring(total - succeeded));
}

bool isKnownUser(const UserName& user)
{
    const std::wstring name = getUserName(user, !SMGlobalInfo::getUserNameSensitive());
    return SMRelCacheMgr::instance()->getUserCacheInfo(name).has_value();
}

} // namespace

std::wstring SMAuditDes::getAuditDes() const
{
    const std::wstring summary = getSuccessInfo();
    if (summary.empty() || m_mainDes.empty()) {
        return m_mainDes + summary;
    }
    const std::size_t kept = m_single ? m_mainDes.find_last_not_of(L" \n") + 1 : m_mainDes.size();
    return m_mainDes.substr(0, kept) + kItemEnd + summary;
}

std::wstring SMAuditDes::getSuccessInfo() const
{
    if (m_single) {
        const bool hasCause = m_successFlag != AuditResult::Success && !m_results.empty();
        return hasCause ? labelled(LogResult::ProbableCause, textOf(m_results.begin()->second)) : L"";
    }
    switch (m_successFlag) {
    case AuditResult::Success: return counts(m_totalNum, m_totalNum);
    case AuditResult::PartialSuccess: return counts(m_totalNum, std::min(m_sucNum, m_totalNum));
    default: return counts(m_totalNum, 0);
    }
}

LogResult SMAuditDes::handleLoginFailure(const SM_LOGIN_FAILURE& failure, bool unlocking, const UserName& user)
{
    switch (failure.reason) {
    case 0:
        if (!unlocking) {
            return LogResult::LoginUnknownUser;
        }
        return isKnownUser(user) ? LogResult::LoginWrongPassword : LogResult::UnlockUnknownUser;
    case 1: return LogResult::LoginWrongPassword;
    case 2: return LogResult::LoginInvalidPeriod;
    case 3: return LogResult::LoginInvalidTerminal;
    case 4: return LogResult::LoginInvalidUser;
    case 5: return LogResult::LoginPasswordExpired;
    case 6: return LogResult::LoginTooManyAttempts;
    case 7: return LogResult::LoginAlreadyLoggedIn;
    case 8: return LogResult::LoginTooManyConnections;
    case 11: return LogResult::LoginSingleUserMode;
    case 12: return unlocking ? LogResult::UnlockNorthboundUser : LogResult::LoginInvalidUserType;
    case 13: return LogResult::LoginWrongUserType;
    case 14: return LogResult::LoginUserLocked;
    case 15: return LogResult::LoginRemoteUserAgain;
    case 16: return LogResult::MitError;
    case 17: return LogResult::LoginSystemInitializing;
    default: return LogResult::LoginUnknownUser;
    }
}

} // namespace Nerbsm
