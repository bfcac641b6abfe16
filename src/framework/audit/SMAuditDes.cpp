#include "framework/audit/SMAuditDes.h"

#include "framework/audit/AuditText.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "runtime/records/Names.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "session/login/LoginReason.h"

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
    using enum LoginReason;
    switch (reasonOf(failure)) {
    case WrongCredentials:
        if (!unlocking) {
            return LogResult::LoginUnknownUser;
        }
        return isKnownUser(user) ? LogResult::LoginWrongPassword : LogResult::UnlockUnknownUser;
    case WrongPassword: return LogResult::LoginWrongPassword;
    case OutsideDuration: return LogResult::LoginInvalidPeriod;
    case InvalidTerminal: return LogResult::LoginInvalidTerminal;
    case InvalidAccount: return LogResult::LoginInvalidUser;
    case PasswordExpired: return LogResult::LoginPasswordExpired;
    case UserLocked: return LogResult::LoginTooManyAttempts;
    case AlreadyLoggedIn: return LogResult::LoginAlreadyLoggedIn;
    case UserSessionLimit: return LogResult::LoginTooManyConnections;
    case SingleUserMode: return LogResult::LoginSingleUserMode;
    case InternalAccount: return unlocking ? LogResult::UnlockNorthboundUser : LogResult::LoginInvalidUserType;
    case NorthboundAccount: return LogResult::LoginWrongUserType;
    case SessionLocked: return LogResult::LoginUserLocked;
    case RemoteUserAgain: return LogResult::LoginRemoteUserAgain;
    case ServiceFailure: return LogResult::MitError;
    case SystemInitializing: return LogResult::LoginSystemInitializing;
    default: return LogResult::LoginUnknownUser;
    }
}

} // namespace Nerbsm
