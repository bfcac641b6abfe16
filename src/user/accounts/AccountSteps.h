#pragma once

// The small steps that the user manager's operations share.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/engine/UserRecords.h"
#include "framework/audit/AuditText.h"
#include "idl/Security.h"

namespace Nerbsm {

class SMAuditObject;

/// As a session number: the service itself acts, and no session is spared.
inline constexpr std::int32_t kNoSession = 0;

inline constexpr std::size_t kMaxFullNameLength = 50;
inline constexpr std::size_t kMaxUserDescriptionLength = 100;
inline constexpr std::int16_t kLongestNoLoginInterval = 1000; ///< days
inline constexpr std::int16_t kMostSessions = 255;

/// What SM_SMGROUPRIGHT_RESTRICT carries.
namespace Restriction {
enum : std::int32_t { kProtectedAccount = 0, kManagerAndSSA = 3 };
}

/// What becomes of an account that has gone unused for too long.
namespace NoLoginPolicy {
enum : std::int16_t { kDelete = 0, kDisable = 1, kNothing = 2 };
}

/// An existing user, under the stored spelling of the name.
struct SettledUser {
    std::int32_t id = 0;
    std::wstring name;

    UserName toIDL() const { return {id, name.c_str()}; }
    bool isSuperUser() const;
};

/// The name that `settleUser` would give; the typed one for an unknown user.
std::wstring storedNameOf(const UserName& user);
/// The user whom the id names or, when that is 0, the name. Every guard must test this name, never the one that the
/// caller typed. Throws SM_UNKNOWN_USER.
SettledUser settleUser(const UserName& user);
/// The same under `ConfigMutex` for reading, and makes the user the audit record's main text even when he is unknown.
SettledUser settleUser(const UserName& user, SMAuditObject& audit);

/// The user's row. When it cannot be read: traces that under `caller`, and throws SM_MIT_ERROR.
SMUserInfo readStoredUser(const std::wstring& name, const char* caller);

/// Checks the token, the right to the operation and the right to manage the user, and gives the session number.
std::int32_t checkRightOnUser(const SecurityToken& token, std::wstring_view operation, std::int32_t userID);
/// While the settings protect SM managers, only the super user and the manager himself may touch such an account.
/// Throws SM_SMGROUPRIGHT_RESTRICT.
void checkSMGroupRestriction(const SecurityToken& token, const std::wstring& userName);

/// Whether the user is a member of both the super group and the SM managers.
bool isInSuperAndSMAdminGroup(const std::wstring& userName);

/// True for the super user and northbound users, whose passwords have no minimum age and never expire.
bool hasNoPasswordAge(const SMUserInfo& user);
bool isAmong(std::int32_t attribute, const longSeq& attributes);
/// The rule of `setPwdValidDays` and of batches: 0, or from the system's minimum age to 1000.
bool isSettablePwdValidDays(std::int32_t days);
/// 0, for never, or 10 to 600.
bool isValidInactiveTime(std::int32_t minutes);
/// The text to store; nothing when a date, a time or the flags are out of range.
std::optional<std::string> checkedLoginDuration(const LoginDurationRec& duration);

/// Stores anew, at the configured cost of the hash, the password that the user has just proven with `password`, when
/// his stored form has another cost. The password keeps its dates, status and place in the history, and no audit
/// record or event tells of it. A password that was changed since `user` was read is left as it is, and a failure is
/// only traced: the next login tries again. Takes `ConfigMutex` for writing, as every change of a password does.
void rehashPassword(const SMUserInfo& user, const PasswordString& password);

/// Announces a change of the users, with one parameter that says which, or none when `what` is null.
void sendUserChanged(const UserNameSeq& users, const char* what, const std::string& value, std::int32_t sessionID);

/// For traces: the IDL name, and "SystemException" for all of those.
const char* nameOf(const CORBA::Exception& exception);

} // namespace Nerbsm
