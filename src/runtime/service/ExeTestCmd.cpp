#include "runtime/service/ExeTestCmd.h"

#include <functional>

#include "db/engine/SMDBEngine.h"
#include "framework/ProcessLocks.h"
#include "framework/SMManagerBase.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/config/Setting.h"
#include "platform/log/Trace.h"
#include "runtime/SMServiceState.h"
#include "runtime/Text.h"
#include "session/SessionCenter.h"
#include "session/login/AuthFactorySingleton.h"
#include "session/table/ExceptionSessionChecker.h"

namespace Nerbsm {
namespace {

using Parameters = ExeTestCmd::Parameters;
using Result = ExeTestCmd::Result;
using enum ExeTestCmd::Result;

/// Only pieces that a ";" closes count, and of a repeated key the first.
Parameters parseParameters(std::wstring_view text)
{
    Parameters parameters;
    for (std::size_t end = text.find(L';'); end != text.npos; end = text.find(L';')) {
        const std::wstring_view piece = text.substr(0, end);
        if (const std::size_t comma = piece.find(L','); comma != piece.npos) {
            parameters.emplace(piece.substr(0, comma), piece.substr(comma + 1));
        }
        text.remove_prefix(end + 1);
    }
    return parameters;
}

bool has(const char* command, const Parameters& parameters, const wchar_t* key)
{
    if (!parameters.contains(key)) {
        SM_TRACE(Progress, "ExeTestCmd::%s>>no %ls", command, key);
    }
    return parameters.contains(key);
}

bool hasEither(const char* command, const Parameters& parameters, const wchar_t* key, const wchar_t* one,
               const wchar_t* other)
{
    if (!has(command, parameters, key)) {
        return false;
    }
    const bool valid = parameters.at(key) == one || parameters.at(key) == other;
    if (!valid) {
        SM_TRACE(Progress, "ExeTestCmd::%s>>wrong %ls", command, key);
    }
    return valid;
}

Result setSessionMode(const Parameters& parameters)
{
    if (!has("setSessionMode", parameters, L"mode")) {
        return Failed;
    }
    SessionCenterSingleton::instance()->setSessionMode(
        parameters.at(L"mode") == L"Single" ? SMGlobalInfo::SingleSession : SMGlobalInfo::MultiSession);
    return Done;
}

/// The new day; nothing when the user cannot be read or stored.
std::optional<std::int32_t> movePasswordChangeDay(const std::wstring& name, std::int16_t days)
{
    SMUserInfo user;
    if (SMDBEngine::GetUserInfo(user, name) != STATUS_OK) {
        return std::nullopt;
    }
    const std::int32_t day = SMPolicyCacheMgr::getUserPwdValidDay(user.passwordChangeDay, days, false);
    if (SMDBEngine::setPwdLastChangeDate(name, day) != STATUS_OK) {
        return std::nullopt;
    }
    SMManagerBase::getSMCacheMgr()->editUser(user.userID, [&](SMUserInfo& cached) { cached.passwordChangeDay = day; });
    return day;
}

Result changeUserPwdLastChangeDate(const Parameters& parameters)
{
    for (const wchar_t* key : {L"user", L"changeDays", L"isToFuture"}) {
        if (!has("changeUserPwdLastChangeDate", parameters, key)) {
            return WrongParameter;
        }
    }
    const auto distance = static_cast<std::int16_t>(toInt(narrow(parameters.at(L"changeDays"))));
    const auto days = static_cast<std::int16_t>(parameters.at(L"isToFuture") == L"false" ? -distance : distance);

    const auto day = movePasswordChangeDay(parameters.at(L"user"), days);
    if (!day) {
        SM_TRACE(Progress, "ExeTestCmd::changeUserPwdLastChangeDate>>fail to get user info");
        SM_TRACE(Progress, "ExeTestCmd::changeUserPwdLastChangeDate>>fail");
        return Failed;
    }
    SM_TRACE(Progress, "ExeTestCmd::changeUserPwdLastChangeDate>>Change Success, days is: %d, change to date: %d", days,
             *day);
    return Done;
}

Result setNEUserPolicy(const Parameters& parameters)
{
    const auto keys = {L"AllowMultiNEUserOnNE", L"AllowMultiNEUserToUser"};
    for (const wchar_t* key : keys) {
        if (!hasEither("setNEUserPolicy", parameters, key, L"YES", L"NO")) {
            return WrongParameter;
        }
    }
    for (const wchar_t* key : keys) {
        if (Setting::instance()->setParam("/nerb/security/neuser/policy/" + narrow(key), narrow(parameters.at(key))) !=
            0) {
            SM_TRACE(Progress, "ExeTestCmd::setNEUserPolicy>>set %ls error", key);
            return Failed;
        }
    }
    return Done;
}

Result reloadConfig(const Parameters&)
{
    const WriteGuard guard(ConfigMutex);
    SMGlobalInfo::init();
    AuthFactorySingleton::create();
    return Done;
}

Result exceptionSessionChk(const Parameters&)
{
    ExceptionSessionChecker().handle_timeout(ACE_Time_Value::zero, nullptr);
    return Done;
}

} // namespace

Result ExeTestCmd::do_exeTestCmd(std::wstring_view command)
{
    SM_TRACE(Progress, "ExeTestCmd::do_ExcTestCmd>>begin exc cmd :%ls", command);
    const std::size_t nameEnd = command.find(L';');
    if (nameEnd == command.npos) {
        SM_TRACE(Progress, "ExeTestCmd::do_ExcTestCmd>>no cmd name");
        return NoName;
    }

    const std::map<std::wstring_view, std::function<Result(const Parameters&)>> handlers{
        {L"setSessionMode", setSessionMode},           {L"changeUserPwdLastChangeDate", changeUserPwdLastChangeDate},
        {L"setNEUserPolicy", setNEUserPolicy},         {L"reloadConfig", reloadConfig},
        {L"exceptionSessionChk", exceptionSessionChk}, {L"testLock", std::bind_front(&ExeTestCmd::testLock, this)},
    };
    const auto handler = handlers.find(command.substr(0, nameEnd));
    if (handler == handlers.end()) {
        SM_TRACE(Progress, "ExeTestCmd::do_ExcTestCmd>>unknown name");
        return UnknownName;
    }
    return handler->second(parseParameters(command.substr(nameEnd + 1)));
}

Result ExeTestCmd::testLock(const Parameters& parameters)
{
    if (!hasEither("testLock", parameters, L"open", L"yes", L"no")) {
        return WrongParameter;
    }
    const bool open = parameters.at(L"open") == L"yes";
    m_lockTestRunning = open;
    while (open && m_lockTestRunning && !SMServiceState::instance()->isStopping()) {
        const ChangeLocks locks;
    }
    return Done;
}

} // namespace Nerbsm
