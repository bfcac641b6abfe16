#pragma once

#include <cstdint>

#include "idl/Security.h"

namespace Nerbsm {

/// The `reason` of SM_LOGIN_FAILURE.
enum class LoginReason : std::int32_t {
    WrongCredentials = 0, ///< An unknown user looks like a wrong password.
    WrongPassword = 1,
    OutsideDuration = 2,
    InvalidTerminal = 3,
    InvalidAccount = 4,
    PasswordExpired = 5,
    UserLocked = 6,
    AlreadyLoggedIn = 7,
    UserSessionLimit = 8,
    SingleUserMode = 11,
    InternalAccount = 12,
    NorthboundAccount = 13,
    SessionLocked = 14,
    RemoteUserAgain = 15,
    ServiceFailure = 16,
    SystemInitializing = 17,
    RemoteUnavailable = 18,
    GroupSessionLimit = 19,
    UnknownClientType = 20,
};

/// The road that a login took: the mode that it reports on success, and the `authMode` of SM_LOGIN_FAILURE.
enum class AuthMode : std::int16_t {
    Local = 0,
    Remote = 1,
    LocalFirst = 2,
    RemoteFirst = 3,
    FellBackToLocal = 4,
    FellBackToRemote = 5,
    RemoteFallBackFailed = 6,
    LocalFallBackFailed = 7,
};

inline SM_LOGIN_FAILURE loginFailure(LoginReason reason, const wchar_t* text = L"")
{
    return {static_cast<CORBA::Long>(reason), text, L"", L"", false, static_cast<CORBA::Short>(AuthMode::Local)};
}

inline LoginReason reasonOf(const SM_LOGIN_FAILURE& failure)
{
    return static_cast<LoginReason>(failure.reason);
}

} // namespace Nerbsm
