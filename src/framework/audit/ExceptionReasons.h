#pragma once

#include <optional>

#include "idl/Security.h"
#include "runtime/settings/LogResult.h"

namespace Nerbsm {

/// The reason that an audit record gives when an operation ends with the exception. There is none for those whose
/// reason depends on the operation, such as BAD_PARAM and SM_EXCEED_MAX_NUMBER.
template <class Exception>
inline constexpr std::nullopt_t kReasonOf = std::nullopt;

// clang-format off
template <> inline constexpr LogResult kReasonOf<CORBA::SystemException>       = LogResult::SystemException;
template <> inline constexpr LogResult kReasonOf<SM_INVALID_TOKEN>             = LogResult::InvalidToken;
template <> inline constexpr LogResult kReasonOf<SM_EXCEED_RIGHT>              = LogResult::ExceedRight;
template <> inline constexpr LogResult kReasonOf<SM_USER_LOCKED>               = LogResult::UserLocked;
template <> inline constexpr LogResult kReasonOf<SM_MIT_ERROR>                 = LogResult::MitError;
template <> inline constexpr LogResult kReasonOf<SM_EXIST_GROUP>               = LogResult::ExistGroup;
template <> inline constexpr LogResult kReasonOf<SM_INVALID_NAME>              = LogResult::InvalidName;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_GROUP>             = LogResult::UnknownGroup;
template <> inline constexpr LogResult kReasonOf<SM_NOT_IDLE_GROUP>            = LogResult::NotIdleGroup;
template <> inline constexpr LogResult kReasonOf<SM_DB_ERROR>                  = LogResult::DbError;
template <> inline constexpr LogResult kReasonOf<SM_REJECT_OPERATE>            = LogResult::RejectOperate;
template <> inline constexpr LogResult kReasonOf<SM_ILLEGAL_ACCESSPOLICY>      = LogResult::IllegalAccessPolicy;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_SESSIONID>         = LogResult::UnknownSession;
template <> inline constexpr LogResult kReasonOf<SM_INVALID_TIME>              = LogResult::InvalidTime;
template <> inline constexpr LogResult kReasonOf<SYSTEM_CONFIG_ERROR>          = LogResult::SystemConfigError;
template <> inline constexpr LogResult kReasonOf<SM_CHANGE_MODE_FORBIDDEN>     = LogResult::ChangeModeForbidden;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_USER>              = LogResult::UnknownUser;
template <> inline constexpr LogResult kReasonOf<SM_WRONG_PASSWORD>            = LogResult::WrongPassword;
template <> inline constexpr LogResult kReasonOf<SM_PASSWORD_USED>             = LogResult::PasswordUsed;
template <> inline constexpr LogResult kReasonOf<SM_FORBIT_CHANGE>             = LogResult::ForbidChange;
template <> inline constexpr LogResult kReasonOf<SM_NOTREACH_MINVALIDDAY>      = LogResult::MinValidDaysNotReached;
template <> inline constexpr LogResult kReasonOf<SM_EXIST_USER>                = LogResult::ExistUser;
template <> inline constexpr LogResult kReasonOf<SM_INVALID_DURATION>          = LogResult::InvalidDuration;
template <> inline constexpr LogResult kReasonOf<SM_INVALID_DATE>              = LogResult::InvalidDate;
template <> inline constexpr LogResult kReasonOf<SM_EXTERNAL_FAIL>             = LogResult::ExternalFail;
template <> inline constexpr LogResult kReasonOf<SM_PWD_INDIC>                 = LogResult::PasswordInDictionary;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_SECURITY_OBJECT>   = LogResult::UnknownSecurityObject;
template <> inline constexpr LogResult kReasonOf<SM_EXIST_NEUSER>              = LogResult::ExistNEUser;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_NEUSER_TYPE>       = LogResult::UnknownNEUserType;
template <> inline constexpr LogResult kReasonOf<SM_FORBID_MULTI_NEUSER_ON_NE> = LogResult::MultiNEUserOnNE;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_NEUSER>            = LogResult::UnknownNEUser;
template <> inline constexpr LogResult kReasonOf<SM_ORVANE_ERR>                = LogResult::OrvaneError;
template <> inline constexpr LogResult kReasonOf<SM_EXIST_ACL>                 = LogResult::ExistAcl;
template <> inline constexpr LogResult kReasonOf<SM_INVALID_ACL>               = LogResult::InvalidAcl;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_ACL>               = LogResult::UnknownAcl;
template <> inline constexpr LogResult kReasonOf<SM_ADMIN_NO_ACL>              = LogResult::AdminNoAcl;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_DEVSET>            = LogResult::UnknownDeviceSet;
template <> inline constexpr LogResult kReasonOf<SM_UNKNOWN_OPRSET>            = LogResult::UnknownOperationSet;
template <> inline constexpr LogResult kReasonOf<SM_USER_POLICY_CHECK_ERR>     = LogResult::UserPolicyCheckFailed;
template <> inline constexpr LogResult kReasonOf<SM_PWD_POLICY_CHECK_ERR>      = LogResult::PasswordPolicyCheckFailed;
template <> inline constexpr LogResult kReasonOf<SM_SMGROUPRIGHT_RESTRICT>     = LogResult::GroupRightRestricted;
template <> inline constexpr LogResult kReasonOf<SM_SMUSER_BEEN_DELETED>       = LogResult::UserWasDeleted;
template <> inline constexpr LogResult kReasonOf<SM_DIFFERENT_SERIESID>        = LogResult::DifferentSeries;
// clang-format on

} // namespace Nerbsm
