#include "platform/password/CheckPWDPolicy.h"

#include <fmt/format.h>

#include <chrono>
#include <sstream>

#include "platform/crypto/Crypto.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"
#include "platform/password/PasswordRules.h"

namespace smPWDAPI {

namespace {

constexpr int kAsThePolicySays = 1000;

std::chrono::seconds timeSince(std::int64_t time)
{
    return std::chrono::seconds(Nerb::Clock::now() - time);
}

bool isTooYoung(const PwdAccount& account, const PwdPolicies& policies)
{
    const int days =
        account.minValidDays == kAsThePolicySays ? valueOf(policies, "MinPwdValidDays") : account.minValidDays;
    return !account.mustChangePassword && days > 0 && timeSince(account.baseTime) < std::chrono::days(days);
}

} // namespace

short CheckPWDPolicy::init(const std::filesystem::path& hackerDic, const std::filesystem::path& pwdDic,
                           const IPwdPolicyDetailInfo& source)
{
    m_source = &source;
    const short pwdResult = reloadPwdDic(pwdDic);
    const short hackerResult = reloadHackerDic(hackerDic);
    return pwdResult != 0 ? pwdResult : hackerResult;
}

short CheckPWDPolicy::reloadPwdDic(const std::filesystem::path& file)
{
    return reload(m_pwdDic, file, "words that passwords may not hold") ? 0 : kPwdDicUnreadable;
}

short CheckPWDPolicy::reloadHackerDic(const std::filesystem::path& file)
{
    return reload(m_hackerDic, file, "commonly guessed passwords") ? 0 : kHackerDicUnreadable;
}

bool CheckPWDPolicy::reload(Dictionary& dictionary, const std::filesystem::path& file, std::string_view held)
{
    const std::optional<std::string> content = Nerb::readFile(file);
    if (!content) {
        Nerb::warnOperator(
            fmt::format("cannot read {} ({}): {}; until it can be read, passwords are checked "
                        "without its words, or with those that it held when it was last read",
                        file.string(), held, Nerb::whyUnreadable(file)));
        return false;
    }
    Dictionary words;
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (!line.empty() && !line.starts_with('#')) {
            words.insert(folded(line));
        }
    }
    const std::lock_guard guard(m_mutex);
    dictionary.swap(words);
    return true;
}

PwdPolicyCheckResult CheckPWDPolicy::checkPasswordValidity(const std::string& password, const std::string& userName,
                                                           bool checkOld, const std::string& oldPassword,
                                                           bool checkMinAge, bool newAccount) const
{
    PwdPolicies policies;
    PwdAccount account;
    if (!m_source || m_source->getPwdPolicies(policies) != 0 ||
        (!newAccount && m_source->getAccount(userName, account) != 0)) {
        return PWD_POLICY_PWD_DATABASE_ERROR;
    }
    if (checkOld && !EPassword::checkPlainPassword(oldPassword, account.password)) {
        return PWD_POLICY_OLD_PWD_WRONG;
    }
    if (checkMinAge && isTooYoung(account, policies)) {
        return PWD_POLICY_PWD_NO_REACH_VALIDDAY;
    }
    if (password.size() > PasswordHandle::kLongestPassword) {
        return PWD_POLICY_PWD_TOO_LONG;
    }

    PwdPolicyCheckResult verdict = checkPwdComponent(password, userName, account.isSuperUser, policies);
    if (verdict == PWD_POLICY_SUCCESS) {
        verdict = checkPwdDictionary(password, policies);
    }
    if (verdict == PWD_POLICY_SUCCESS && !newAccount) {
        verdict = checkHistoryPwd(password, userName, policies);
    }
    if (verdict == PWD_POLICY_SUCCESS && checkOld) {
        verdict = checkPwdDifference(password, oldPassword, policies);
    }
    return verdict;
}

PwdPolicyCheckResult CheckPWDPolicy::checkPwdDictionary(const std::string& password, const PwdPolicies& policies) const
{
    const Nerb::Secret word(folded(password));
    const std::lock_guard guard(m_mutex);
    if (isOn(policies, "UsedPassDict") && m_pwdDic.contains(word.text)) {
        return PWD_POLICY_PWD_IN_DICTIONARY;
    }
    if (isOn(policies, "HackerPassword") && m_hackerDic.contains(word.text)) {
        return PWD_POLICY_PWD_IN_HACKER_DICTIONARY;
    }
    return PWD_POLICY_SUCCESS;
}

PwdPolicyCheckResult CheckPWDPolicy::checkHistoryPwd(const std::string& password, const std::string& userName,
                                                     const PwdPolicies& policies) const
{
    std::vector<PwdHistoryEntry> history;
    if (m_source->getPwdHistory(userName, history) != 0) {
        return PWD_POLICY_PWD_DATABASE_ERROR;
    }
    const int count = valueOf(policies, "MaxHistoryPassCount");
    const std::chrono::months period(valueOf(policies, "PwdHisMonth"));
    for (const PwdHistoryEntry& entry : history) {
        const bool counts = entry.position <= count || (period.count() > 0 && timeSince(entry.modifyTime) <= period);
        if (counts && EPassword::checkPlainPassword(password, entry.password)) {
            return PWD_POLICY_PWD_IN_HISTORY;
        }
    }
    return PWD_POLICY_SUCCESS;
}

void CheckPWDPolicy::setPasswordEncryptAlgFlag(short algorithm)
{
    const std::lock_guard guard(m_mutex);
    m_algorithm = algorithm;
}

void CheckPWDPolicy::dump(std::string& out) const
{
    const std::lock_guard guard(m_mutex);
    out += "password dictionary: " + std::to_string(m_pwdDic.size()) +
           " words, hacker dictionary: " + std::to_string(m_hackerDic.size()) +
           " words, algorithm flag: " + std::to_string(m_algorithm);
}

} // namespace smPWDAPI
