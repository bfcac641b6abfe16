#include "runtime/settings/LogResult.h"

#include <algorithm>

#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {
namespace {

struct Wording {
    LogResult code;
    const char* text;
};

// NOLINTNEXTLINE(bugprone-reserved-identifier): its known name, and no macro's
constexpr Wording _LogResultDes_en[] = {
    {LogResult::ProbableCause, "Probable cause"},
    {LogResult::Succeeded, "Succeeded"},
    {LogResult::Failed, "Failed"},
    {LogResult::Unknown, "Unknown"},
    {LogResult::Total, "Total"},
    {LogResult::User, "User"},
    {LogResult::UserGroup, "User group"},
    {LogResult::NEUser, "NE user"},
    {LogResult::NE, "NE"},
    {LogResult::SourceUserGroup, "Source user group"},
    {LogResult::TargetUserGroup, "Target user group"},
    {LogResult::OldUserGroupName, "Old user group name"},
    {LogResult::NewUserGroupName, "New user group name"},
    {LogResult::SystemMode, "System mode"},
    {LogResult::SingleUserMode, "Single user mode"},
    {LogResult::MultiUserMode, "Multi-user mode"},
    {LogResult::UnknownMode, "Unknown mode"},
    {LogResult::Terminal, "Terminal"},
    {LogResult::SystemException, "System exception"},
    {LogResult::InvalidToken, "Invalid token"},
    {LogResult::ExceedRight, "You are not authorized to perform this operation"},
    {LogResult::UserLocked, "The user has been locked"},
    {LogResult::MitError, "MIT error"},
    {LogResult::ExistGroup, "The user group already exists"},
    {LogResult::InvalidName, "The name contains illegal characters"},
    {LogResult::UnknownException, "Unknown exception"},
    {LogResult::UnknownGroup, "Unknown user group"},
    {LogResult::NotIdleGroup, "Some users in the user group have logged in"},
    {LogResult::DbError, "Database error"},
    {LogResult::RejectOperate, "Cannot delete a default user group"},
    {LogResult::IllegalAccessPolicy, "Illegal access policy"},
    {LogResult::UnknownSession, "Unknown session"},
    {LogResult::InvalidTime, "Invalid time"},
    {LogResult::SystemConfigError, "System configuration error"},
    {LogResult::ChangeModeForbidden, "The system is in the countdown phase for setting the single user mode"},
    {LogResult::UnknownUser, "Unknown user"},
    {LogResult::WrongPassword, "Invalid password"},
    {LogResult::PasswordUsed, "The password you enter has been used before"},
    {LogResult::ForbidChange, "You cannot change the password of your own user account"},
    {LogResult::MinValidDaysNotReached, "The password change interval is less than the minimum password valid time"},
    {LogResult::NotIdleUser, "Cannot delete a login user"},
    {LogResult::ExistUser, "The user already exists"},
    {LogResult::InvalidDuration, "Invalid login period"},
    {LogResult::InvalidDate, "Invalid date"},
    {LogResult::ExternalFail, "Northbound operation failed"},
    {LogResult::InvalidSecurityPolicy, "Invalid security policy"},
    {LogResult::InvalidPasswordValidTime, "Invalid password valid time"},
    {LogResult::PasswordInDictionary, "A password cannot contain a word in the password dictionary"},
    {LogResult::UnknownSecurityObject, "Unknown security object"},
    {LogResult::ExistNEUser, "The NE user already exists"},
    {LogResult::UnknownNEUserType, "Unknown NE user type"},
    {LogResult::TooManyNEUsers, "The number of NE users has reached the maximum"},
    {LogResult::MultiNEUserOnNE, "The current NE user policy does not allow multiple NE users bound under the same NE"},
    {LogResult::MultiNEUserToUser,
     "The current NE user policy does not allow a user to be bound to multiple NE users under the same NE"},
    {LogResult::UnknownNEUser, "Unknown NE user"},
    {LogResult::OrvaneError, "An error occurs when the product data is being synchronized"},
    {LogResult::LoginUnknownUser, "Unknown user"},
    {LogResult::LoginWrongPassword, "Invalid password"},
    {LogResult::LoginInvalidPeriod, "Invalid login period"},
    {LogResult::LoginInvalidTerminal, "Invalid terminal"},
    {LogResult::LoginInvalidUser, "Invalid user"},
    {LogResult::LoginPasswordExpired, "Password expired"},
    {LogResult::LoginTooManyAttempts, "The login attempts has reached the maximum"},
    {LogResult::LoginAlreadyLoggedIn, "The user has logged in in single user mode"},
    {LogResult::LoginTooManyConnections, "The client connections has reached the maximum"},
    {LogResult::LoginSingleUserMode, "Single user mode. Only the administrator can log in"},
    {LogResult::LoginInvalidUserType, "Invalid user type"},
    {LogResult::LoginWrongUserType, "Invalid user type"},
    {LogResult::LoginUserLocked, "The user is locked"},
    {LogResult::LoginRemoteUserAgain, "The remote user has logged in again"},
    {LogResult::LoginServiceException, "Service exception"},
    {LogResult::LoginSystemInitializing, "The system is being initialized"},
    {LogResult::UnlockUnknownUser, "An unknown user cannot unlock the terminal"},
    {LogResult::UnlockNorthboundUser, "A northbound user cannot unlock the terminal"},
    {LogResult::Acl, "ACL"},
    {LogResult::OldAcl, "Old ACL"},
    {LogResult::NewAcl, "New ACL"},
    {LogResult::ExistAcl, "The ACL already exists"},
    {LogResult::InvalidAcl, "Illegal ACL"},
    {LogResult::UnknownAcl, "Unknown ACL"},
    {LogResult::SetToSystemAcl, "Set to system ACL"},
    {LogResult::TooManySystemAcls, "The number of system ACL has reached the maximum"},
    {LogResult::AdminNoAcl, "The superuser will have no ACLs"},
    {LogResult::DeviceSet, "Device set"},
    {LogResult::ExistDeviceSet, "The device set already exists"},
    {LogResult::TooManyDeviceSets, "The number of device set has reached the maximum"},
    {LogResult::UnknownDeviceSet, "Unknown device set"},
    {LogResult::InvalidDeviceType, "Invalid device type"},
    {LogResult::OldDeviceSetName, "Old device set name"},
    {LogResult::NewDeviceSetName, "New device set name"},
    {LogResult::DeleteBranchDeviceSet, "Delete branch device set"},
    {LogResult::OperationSet, "Operation set"},
    {LogResult::ExistOperationSet, "The operation set already exists"},
    {LogResult::TooManyOperationSets, "The number of operation set has reached the maximum"},
    {LogResult::UnknownOperationSet, "Unknown operation set"},
    {LogResult::InvalidOperationType, "Invalid operation type"},
    {LogResult::OldOperationSetName, "Old operation set name"},
    {LogResult::NewOperationSetName, "New operation set name"},
    {LogResult::UnknownRight, "Unknown right"},
    {LogResult::DeleteBranchOperationSet, "Delete branch operation set"},
    {LogResult::RemoteServerUnreachable, "Fail to connect remote server"},
    {LogResult::GroupSessionLimit, "Reach group max session limitation"},
    {LogResult::UserPolicyCheckFailed, "User policy check failed"},
    {LogResult::PasswordPolicyCheckFailed, "Password policy check failed"},
    {LogResult::GroupRightRestricted, "User group Right restricted"},
    {LogResult::UserWasDeleted, "Forbid create deleted user"},
    {LogResult::Yes, "Yes"},
    {LogResult::No, "No"},
    {LogResult::Sunday, "Sun."},
    {LogResult::Monday, "Mon."},
    {LogResult::Tuesday, "Tue."},
    {LogResult::Wednesday, "Wed."},
    {LogResult::Thursday, "Thu."},
    {LogResult::Friday, "Fri."},
    {LogResult::Saturday, "Sat."},
    {LogResult::ResetUserPassword, "Reset user password"},
};

} // namespace

const std::wstring& textOf(LogResult code)
{
    return SMGlobalInfo::getLogDes(code);
}

const char* builtInTextOf(LogResult code)
{
    const auto found = std::ranges::find(_LogResultDes_en, code, &Wording::code);
    return found == std::end(_LogResultDes_en) ? "" : found->text;
}

} // namespace Nerbsm
