#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/password/IdlBinary.h"

namespace smPWDAPI {

enum PwdPolicyCheckResult {
    PWD_POLICY_SUCCESS = 0,
    PWD_POLICY_NORMAL_USER_PWD_TOO_SHORT = 1,
    PWD_POLICY_SUPER_USER_PWD_TOO_SHORT = 2,
    PWD_POLICY_PWD_TOO_LONG = 3,
    PWD_POLICY_NUMBERIC_NOT_ENOUGH = 4,
    PWD_POLICY_ALPHABET_NOT_ENOUGH = 5,
    PWD_POLICY_UPPER_ALPHABET_NOT_ENOUGH = 6,
    PWD_POLICY_LOWER_ALPHABET_NOT_ENOUGH = 7,
    PWD_POLICY_SPECIFIC_CHAR_NOT_ENOUGH = 8,
    PWD_POLICY_NUMBERIC_NOT_ALLOWD = 9,
    PWD_POLICY_ALPHABET_NOT_ALLOWD = 10,
    PWD_POLICY_UPPER_ALPHABET_NOT_ALLOWD = 11,
    PWD_POLICY_LOWER_ALPHABET_NOT_ALLOWD = 12,
    PWD_POLICY_SPECIFIC_CHAR_NOT_ALLOWD = 13,
    PWD_POLICY_PWD_SIMILAR_WITH_NAME = 14,     ///< Shares too long a piece with the name; at 0, holds the name.
    PWD_POLICY_PWD_USERNAME_REV = 15,          ///< Holds the name backwards.
    PWD_POLICY_PWD_CONSECUTIVE_SAME_CHAR = 16, ///< One character three times in a row.
    PWD_POLICY_PWD_ORDER_ERROR = 17,           ///< Four letters or digits in rising or falling order.
    PWD_POLICY_PWD_IN_DICTIONARY = 18,
    PWD_POLICY_PWD_IN_HISTORY = 19,
    PWD_POLICY_NEW_OLD_PWD_DIFF_NUM = 20, ///< Too few edits away from the old password.
    PWD_POLICY_PWD_NO_REACH_VALIDDAY = 21,
    PWD_POLICY_PWD_REPEATSEQ_COUNT = 22, ///< A piece of the given length occurs too often.
    PWD_POLICY_PWD_IN_HACKER_DICTIONARY = 23,
    PWD_POLICY_PWD_IN_HISTORY_CHARNUM = 24, ///< Never answered: it would need earlier passwords in the clear.
    PWD_POLICY_PWD_RESTRICTED_CHAR = 25,    ///< A blank, a quote, a backslash, or anything but printable ASCII.
    PWD_POLICY_PWD_DATABASE_ERROR = 26,
    PWD_POLICY_OLD_PWD_WRONG = 27,
};

/// By name. A switch is on at 0; a missing policy demands nothing.
using PwdPolicies = std::map<std::string, int>;

/// What the checks need to know of an account.
struct PwdAccount {
    IdlBinary password;
    bool isSuperUser = false;
    bool mustChangePassword = false;
    std::int64_t baseTime = 0; ///< The password's age counts from here.
    int minValidDays = 0;      ///< 1000: as the policy says.
};

struct PwdHistoryEntry {
    IdlBinary password;
    std::int64_t modifyTime = 0;
    int position = 0; ///< 1 is the present password.
};

/// Where the checks get their facts. Each call answers 0 on success.
class IPwdPolicyDetailInfo {
public:
    virtual ~IPwdPolicyDetailInfo() = default;

    virtual int getPwdPolicies(PwdPolicies& policies) const = 0;
    virtual int getAccount(const std::string& userName, PwdAccount& account) const = 0;
    virtual int getPwdHistory(const std::string& userName, std::vector<PwdHistoryEntry>& history) const = 0;
};

/// Judges new passwords. Once initialised, any thread may call.
///
/// A dictionary is a UTF-8 file of one password a line; lines that start with "#" are comments. Names and dictionary
/// words are compared without regard to ASCII case.
class CheckPWDPolicy {
public:
    static constexpr short kPwdDicUnreadable = 6;
    static constexpr short kHackerDicUnreadable = 10;

    /// 0, or one of the two codes above, after which the checker works without that dictionary.
    /// `source` must outlive the checker.
    short init(const std::filesystem::path& hackerDic, const std::filesystem::path& pwdDic,
               const IPwdPolicyDetailInfo& source);
    /// 0, or the dictionary's code, and then the words loaded before stay.
    short reloadPwdDic(const std::filesystem::path& file);
    short reloadHackerDic(const std::filesystem::path& file);

    /// The first rule that `password` breaks. With `checkOld`, a wrong `oldPassword` is answered before anything else,
    /// so that a stranger learns nothing. A new account has no record and may have no name. A password that its user
    /// must change has no minimum age.
    PwdPolicyCheckResult checkPasswordValidity(const std::string& password, const std::string& userName, bool checkOld,
                                               const std::string& oldPassword, bool checkMinAge, bool newAccount) const;

    /// Only shown by `dump`: every stored form names its own algorithm.
    void setPasswordEncryptAlgFlag(short algorithm);
    /// Appends the sizes of the dictionaries.
    void dump(std::string& out) const;

private:
    using Dictionary = std::unordered_set<std::string>;

    /// False when the file cannot be read, which the operator is told of, naming what it holds as `held`.
    bool reload(Dictionary& dictionary, const std::filesystem::path& file, std::string_view held);
    PwdPolicyCheckResult checkPwdDictionary(const std::string& password, const PwdPolicies& policies) const;
    PwdPolicyCheckResult checkHistoryPwd(const std::string& password, const std::string& userName,
                                         const PwdPolicies& policies) const;

    const IPwdPolicyDetailInfo* m_source = nullptr;
    mutable std::mutex m_mutex;
    Dictionary m_pwdDic;
    Dictionary m_hackerDic;
    short m_algorithm = 0;
};

} // namespace smPWDAPI
