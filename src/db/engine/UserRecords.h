#pragma once

// Users, groups, NE users and logins, as the engine reads and writes them. Times are seconds since 1970.

#include <compare>
#include <cstdint>
#include <string>

#include "platform/password/IdlBinary.h"
#include "runtime/LoginDuration.h"

namespace Nerbsm {

inline constexpr std::int16_t PWDSTATUS_NORMAL = 0;
inline constexpr std::int16_t PWDSTATUS_NEEDCHANGE = 1;
inline constexpr std::int16_t PWDSTATUS_CANNOTCHANGE = 2;
/// In a change of password: leaves the status as it is.
inline constexpr std::int16_t kKeepPwdStatus = -1;

/// As a user's or a group's greatest number of sessions.
inline constexpr std::int16_t kUnlimitedSessions = -1;

/// The codes by which a modification names the attributes of an account that it changes.
namespace UserAttribute {
enum : std::int32_t {
    kDescription = 2,
    kLoginDurations = 4,
    kAccountValidity = 5,
    kPwdStatus = 6,
    kIgFlag = 7,
    kPwdValidDays = 15,
    kUsingUserInactivePolicy = 17,
    kNoLoginPolicy = 18,
    kLoginMaxInterval = 19,
    kMaxLoginNum = 20,
    kUserInactiveTime = 21,
    kFullName = 22,
    kPassword = 23, ///< in batch changes only
};
} // namespace UserAttribute

/// One account. A member that `UserAccount` has too means the same there.
struct SMUserInfo {
    std::int32_t userID = 0;
    std::wstring userName;
    std::wstring fullName;
    std::int16_t userType = 0; ///< a `UserType`
    bool accountValidity = false;
    std::int32_t passwordChangeDay = 0; ///< 00:00 of that day: the `pwdBaseTime` from which the valid days count
    IdlBinary password;                 ///< in its stored form
    std::int16_t passwordStatus = PWDSTATUS_NORMAL;
    std::int32_t accountInvalidDate = 0;
    std::int32_t latestLoginDate = 0;
    std::int32_t lastLogoutDate = 0;
    bool igFlag = false; ///< the login duration does not apply
    std::int16_t pwdValidDays = 0;
    std::int16_t minValidDays = 0;
    std::string lastLoginTerminal;
    std::wstring description;
    bool usingUserInactivePolicy = false;
    std::int16_t noLoginPolicy = 0;
    std::int16_t loginMaxInterval = 0;
    std::int16_t maxLoginNum = 0;
    std::int16_t userInactiveTime = 0;
    LoginDurationRec loginDuration;
    std::int32_t lastPwdChangeTime = 0; ///< of the newest row of the password history; 0 without one
};

/// What the check for inactive users needs of an account.
struct SMSimpleUserInfo {
    std::int32_t userID = 0;
    std::wstring userName;
    bool accountValidity = false;
    std::string accountInvalidDate; ///< in decimal
    std::int32_t latestLoginDate = 0;
    bool usingUserInactivePolicy = false;
    std::int16_t noLoginPolicy = 0;
    std::int16_t loginMaxInterval = 0;
    std::int16_t userType = 0;
};

/// The password members of `SMUserInfo`.
struct SMUserPwdInfo {
    IdlBinary password;
    std::int16_t passwordStatus = PWDSTATUS_NORMAL;
    std::int32_t passwordChangeDay = 0;
    std::int32_t lastPwdChangeTime = 0;
};

/// A password that a user has or had.
struct UserHistoryRec {
    IdlBinary password; ///< in its stored form
    std::int32_t modifyTime = 0;
    std::int32_t numInUser = 0; ///< 1 for the current password, 2 for the one before ...
};

struct SMUserGroupInfo {
    std::int32_t groupID = 0;
    std::wstring groupName;
    std::wstring description;
    std::int32_t maxSession = kUnlimitedSessions;
    std::int32_t groupType = 0; ///< an `SM_USERGROUP_TYPE`
};

/// A row of a relation table. Each reader and writer says what the two ids are.
struct SMRelationMap {
    std::int32_t first = 0;
    std::int32_t second = 0;

    auto operator<=>(const SMRelationMap&) const = default;
};

/// An account on a network element, known by `neUserName` and `neOID`.
struct SMNEUserInfo {
    std::int32_t neUserID = 0;
    std::wstring name; ///< the NE user's type
    std::wstring neClass;
    std::string neOID;
    std::wstring neUserName;
    std::string password; ///< written in its stored form, but read deciphered
    std::wstring description;
};

/// One attempt to log in.
struct SMLoginRecInfo {
    /// The `statusID` of a login that still lasts.
    static constexpr std::int32_t kOpen = 0;

    std::int32_t recID = 0;
    std::int32_t startTime = 0;
    std::wstring userName;
    std::wstring opType;
    std::string terminalID;
    std::wstring result;
    std::wstring status;
    std::int32_t statusID = kOpen;
    std::int32_t endTime = 0;
    std::wstring memo;
};

struct SMClientType {
    std::int16_t clientType = 0;
    std::string clientName;
    std::string clientDesc;
};

} // namespace Nerbsm
