#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/password/CheckPWDPolicy.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

/// Gives the password library its facts, afresh from the database. Each call answers the engine's status.
class PwdPolicyDetailInfo final : public smPWDAPI::IPwdPolicyDetailInfo {
public:
    int getPwdPolicies(smPWDAPI::PwdPolicies& policies) const override;
    int getAccount(const std::string& userName, smPWDAPI::PwdAccount& account) const override;
    int getPwdHistory(const std::string& userName, std::vector<smPWDAPI::PwdHistoryEntry>& history) const override;
};

/// The dictionaries of the password policy, under an installation's root.
inline constexpr char kPwdDicFile[] = "/etc/security/pwddic";
inline constexpr char kHackerDicFile[] = "/etc/security/hackerdic/hackerdic.txt";

/// The dictionary `file`, one of those, under the installation's root `root`.
inline std::filesystem::path dictionaryUnder(std::filesystem::path root, const char* file)
{
    return root += file;
}

enum class EN_SMErrCode { NotExpired = 0, Expired = 18, PoliciesUnreadable = 27 };

/// The platform's password library, set up with this installation's dictionaries, policies and accounts.
/// `checkPasswordValidity`, `dump` and `setPasswordEncryptAlgFlag` are the library's own.
class SMPwdPolicyChker : public smPWDAPI::CheckPWDPolicy {
public:
    /// -1 when NERB_ROOT is not set. Any other result but 0 only means that a dictionary is missing.
    short initSMPasswordPolicys(bool writeSysLog);
    /// 0 on success; otherwise the words loaded before stay.
    short reloadPwdDic();
    short reloadHackerDic();

    /// 0 valid days mean never; 1000 as the policy says.
    EN_SMErrCode checkPwdExpireDate(std::int32_t lastChangeTime, std::int16_t userMaxValidDays) const;

private:
    PwdPolicyDetailInfo m_detailInfo;
};

struct SMPwdPolicyChkerSingleton : preinit_Singleton<SMPwdPolicyChker> {};

} // namespace Nerbsm
