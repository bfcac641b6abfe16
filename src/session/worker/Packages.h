#pragma once

// The work that logins, logouts and the session timers leave to the worker thread. Times are seconds since 1970.

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/records/Session.h"
#include "session/login/LoginRecMgr.h"
#include "session/worker/IBasePkg.h"

namespace Nerbsm {

/// Stores the login record, the session's row, and the user's latest login date and terminal.
struct SMLoginPkg : IBasePkg {
    SMLoginPkg(Session admitted, SMLoginRecInfo record, std::string authID)
        : IBasePkg(PkgType::Login),
          session(std::move(admitted)),
          loginRec(std::move(record)),
          authSessionID(std::move(authID))
    {
    }

    std::optional<std::int32_t> sessionOf() const override { return session.getSessionID(); }

    Session session;
    SMLoginRecInfo loginRec;
    std::string authSessionID; ///< Empty for a local login.
};

/// Stores the login record of a refused login.
struct SMLoginRecInfoPkg : IBasePkg {
    explicit SMLoginRecInfoPkg(SMLoginRecInfo record) : IBasePkg(PkgType::InsertLoginRec), loginRec(std::move(record))
    {
    }

    SMLoginRecInfo loginRec;
};

struct SMChangeSessionStatusPkg : IBasePkg {
    SMChangeSessionStatusPkg(std::int32_t id, SessionStatus newStatus)
        : IBasePkg(PkgType::UpdateSessionStatus), sessionID(id), status(newStatus)
    {
    }

    std::optional<std::int32_t> sessionOf() const override { return sessionID; }

    std::int32_t sessionID;
    SessionStatus status;
};

/// Closes a session's login record, or opens it again.
struct SMUpdateLoginRecPkg : IBasePkg {
    SMUpdateLoginRecPkg(const Session& session, LoginRecStatus newStatus, std::int64_t end)
        : IBasePkg(PkgType::UpdateLoginRec),
          sessionID(session.getSessionID()),
          userName(session.getUserName()),
          status(newStatus),
          endTime(end)
    {
    }

    std::optional<std::int32_t> sessionOf() const override { return sessionID; }

    std::int32_t sessionID;
    std::wstring userName;
    LoginRecStatus status;
    std::int64_t endTime;
};

/// Deletes the row of a session that has just logged out. As `Logout` it also closes the login record and stores the
/// logout date; as `AssignedLogout` it does no more.
struct SMLogoutPkg : IBasePkg {
    SMLogoutPkg(PkgType pkgType, const Session& session)
        : IBasePkg(pkgType), sessionID(session.getSessionID()), userName(session.getUserName())
    {
    }

    std::optional<std::int32_t> sessionOf() const override { return sessionID; }

    std::int32_t sessionID;
    std::wstring userName;
    std::int64_t logoutTime = Clock::now();
};

/// One of the four accounting requests to the remote authenticator.
struct SMAccountRequestPkg : IBasePkg {
    using IBasePkg::IBasePkg;

    std::int32_t sessionID = 0;
    std::string userName;
    std::string authSessionID;
    bool shuttingDown = false;
    std::string clientIP;
};

} // namespace Nerbsm
