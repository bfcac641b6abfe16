/*
 * Names the policies for the rules, the cache and the audit text, which all look values up by
 * these strings; password policies come first, account policies after the gap. The strings are
 * also keys of stored data, so after changing one, the values saved under the old name are no
 * longer found. Such a lookup reports no error but reads as 0.
 */
#pragma once

/// The names under which the security policies are stored. A switch is on at 0 and off at -1.
namespace Nerbsm::Policy {

inline constexpr char kMinPwdLength[] = "MinPwdLength";
inline constexpr char kMaxPwdLength[] = "MaxPwdLength";
inline constexpr char kSuperUserMinPwdLength[] = "SuperUserMinPwdLength";
inline constexpr char kMinAlphabetNum[] = "MinAlphabetNum";
inline constexpr char kMinUppercaseNum[] = "MinUppercaseNum";
inline constexpr char kMinLowercaseNum[] = "MinLowercaseNum";
inline constexpr char kMinNumberNum[] = "MinNumberNum";
inline constexpr char kMinSpecCharNum[] = "MinSpecCharNum";
inline constexpr char kMaxHistoryPassCount[] = "MaxHistoryPassCount";
inline constexpr char kPwdHisMonth[] = "PwdHisMonth";
inline constexpr char kMinPwdValidDays[] = "MinPwdValidDays";
// 0 means that a password does not expire.
inline constexpr char kMaxPwdValidDays[] = "MaxPwdValidDays";
inline constexpr char kPwdExpireTipDays[] = "PwdExpireTipDays";
inline constexpr char kMinNewOldPwdDiffNum[] = "MinNewOldPwdDiffNum";
inline constexpr char kMaxSameSubstringLenWithName[] = "MaxSameSubstringLenWithName";
inline constexpr char kUsedPassDict[] = "UsedPassDict";
inline constexpr char kEnPwdRevUName[] = "EnPwdRevUName";
inline constexpr char kNotAllowConsecSameCharCnt[] = "NotAllowConsecSameCharCnt";
inline constexpr char kComplex[] = "Complex";
inline constexpr char kNotAllowRestrictedChar[] = "NotAllowRestrictedChar";
inline constexpr char kHistoryPassCharacterNum[] = "HistoryPassCharacterNum";
inline constexpr char kHackerPassword[] = "HackerPassword";
// Belongs with the next name: -1 here switches the check off, whatever the length says.
inline constexpr char kPasswordRepeatSeqCount[] = "PasswordRepeatSeqCount";
inline constexpr char kPasswordRepeatSeqCharacterNum[] = "PasswordRepeatSeqCharacterNum";

inline constexpr char kMinUserLength[] = "MinUserLength";
inline constexpr char kMaxLoginRetryNum[] = "MaxLoginRetryNum";
inline constexpr char kAutoUnlockTime[] = "AutoUnlockTime";
inline constexpr char kSuperUserNotAllowLocked[] = "SuperUserNotAllowLocked";
// Not a plain switch: -1 is off, 0 deletes and 1 disables accounts that go unused for
// kMaxNoLoginDays.
inline constexpr char kUserInvalidPolicy[] = "UserInvalidPolicy";
inline constexpr char kMaxNoLoginDays[] = "MaxNoLoginDays";
inline constexpr char kUserInvalidLoginDelayTime[] = "UserInvalidLoginDelayTime";
// Minutes up to 30001 are stored as they are and larger ones as 30000 minus the minutes, so 35000
// becomes -5000. -1 means off, and 0 is refused by checkAccPolicy.
inline constexpr char ACC_AUTO_LOCK_MINUTES[] = "AutoLockMins";

} // namespace Nerbsm::Policy
