#pragma once

#include <cstdint>

namespace Nerbsm {

/// What the session table answers to a token check, an admission or an activation. A refusal that is named like a
/// `SessionStatus` has its number.
enum class SessionResult : std::int16_t {
    NotInMemory = -1,
    Pass = 1,
    NoSession = 2, ///< None that is usable, or one that has slept too long.
    Inactive = 3,
    KickedOut = 4,
    SingleUserMode = 5,
    Asleep = 6,
    Refused = 7, ///< Above all, a forged token.
    Disabled = 8,
    UnknownUser = 9,
    SingleSession = 10,
    GroupSessionLimit = 11,
    OutsideDuration = 13,
    UserSessionLimit = 16,
    MustChangePassword = 18,
};

} // namespace Nerbsm
