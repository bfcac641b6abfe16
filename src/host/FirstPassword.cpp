/*
 * Judges a proposed administrator password before an install relies on it. The installer's SQL
 * scripts fill a throwaway in-memory SQLite database, from which InstalledRows keeps the password
 * policies and the super user's name. checkFirstPassword hands that object to the policy checker
 * as its source of policies, account and history. A verdict other than success is looked up in
 * kDemands and becomes the text of the exception.
 */
#include "host/FirstPassword.h"

#include <fmt/format.h>

#include <algorithm>

#include "framework/policy/SMPwdPolicyChker.h"
#include "host/DataFiles.h"
#include "platform/crypto/Crypto.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"

namespace Nerb {
namespace {

using namespace smPWDAPI;

/// What the policy check reads of the installed rows, in which the super user is the only user and has no earlier
/// password.
class InstalledRows final : public IPwdPolicyDetailInfo {
public:
    // The pool and its connection end with the constructor, so whatever the later calls need is
    // copied into members here.
    InstalledRows()
    {
        NerbDBConnPool pool({.type = Sql::kSqlite, .inMemory = true}, 1, 1);
        const NerbAutoTransaction db(&pool, "checkFirstPassword");
        for (const char* script : {"schema.sql", "accounts.sql"}) {
            db->runScript(readData(dataPath() / script));
        }
        for (const auto& [name, value] : db->rows<std::string, int>(
                 "select PolicyName, PolicyValue from tbl_SMSecurityPolicy where PolicyType = :1",
                 Nerbsm::PASSWORD_POLICY)) {
            // Should a policy name occur twice, the row read last wins.
            m_policies[name] = value;
        }
        superUser = db->value<std::string>("select UserName from tbl_SMUser").value_or("");
    }

    // Overwrites whatever the caller's map held with a copy, which the caller may then change
    // freely.
    int getPwdPolicies(PwdPolicies& policies) const override
    {
        policies = m_policies;
        return 0;
    }

    // The name is ignored: whoever is asked about counts as the super user.
    int getAccount(const std::string&, PwdAccount& account) const override
    {
        account = {.isSuperUser = true};
        return 0;
    }

    // Clears the caller's list, so that no entry left in it passes for an earlier password.
    int getPwdHistory(const std::string&, std::vector<PwdHistoryEntry>& history) const override
    {
        history.clear();
        return 0;
    }

    std::string superUser;

private:
    PwdPolicies m_policies;
};

/// What a rule of the policy asks, in words. In `words`, {count} stands for the policy's value counted in `unit`s, and
/// {name} for the user's name.
struct Demand {
    PwdPolicyCheckResult verdict;
    const char* words;
    // Null for a rule without a number; a row that sets it must set `unit` too, since both go to
    // `counted`.
    const char* policy = nullptr;
    const char* unit = nullptr;
};

// The words follow "the administrator's password", so each entry starts with a verb. A verdict
// without a row here still refuses the password, with the general words of kAnyRefusal.
constexpr Demand kDemands[] = {
    {PWD_POLICY_NORMAL_USER_PWD_TOO_SHORT, "must have at least {count}", "MinPwdLength", "character"},
    {PWD_POLICY_SUPER_USER_PWD_TOO_SHORT, "must have at least {count}", "SuperUserMinPwdLength", "character"},
    {PWD_POLICY_PWD_TOO_LONG, "must have at most {count}", "MaxPwdLength", "character"},
    {PWD_POLICY_NUMBERIC_NOT_ENOUGH, "must hold at least {count}", "MinNumberNum", "digit"},
    {PWD_POLICY_ALPHABET_NOT_ENOUGH, "must hold at least {count}", "MinAlphabetNum", "letter"},
    {PWD_POLICY_UPPER_ALPHABET_NOT_ENOUGH, "must hold at least {count}", "MinUppercaseNum", "upper-case letter"},
    {PWD_POLICY_LOWER_ALPHABET_NOT_ENOUGH, "must hold at least {count}", "MinLowercaseNum", "lower-case letter"},
    {PWD_POLICY_SPECIFIC_CHAR_NOT_ENOUGH, "must hold at least {count} (neither letters nor digits)", "MinSpecCharNum",
     "special character"},
    {PWD_POLICY_NUMBERIC_NOT_ALLOWD, "must hold no digit"},
    {PWD_POLICY_ALPHABET_NOT_ALLOWD, "must hold no letter"},
    {PWD_POLICY_UPPER_ALPHABET_NOT_ALLOWD, "must hold no upper-case letter"},
    {PWD_POLICY_LOWER_ALPHABET_NOT_ALLOWD, "must hold no lower-case letter"},
    {PWD_POLICY_SPECIFIC_CHAR_NOT_ALLOWD, "must hold only letters and digits"},
    {PWD_POLICY_PWD_SIMILAR_WITH_NAME, "must not share so long a piece with the name {name}"},
    {PWD_POLICY_PWD_USERNAME_REV, "must not hold the name {name} backwards"},
    {PWD_POLICY_PWD_CONSECUTIVE_SAME_CHAR, "must not hold one character three times in a row"},
    {PWD_POLICY_PWD_ORDER_ERROR, "must not hold four letters or digits in rising or falling order, as abcd or 4321"},
    {PWD_POLICY_PWD_IN_DICTIONARY, "must not be a word of the password dictionary"},
    {PWD_POLICY_PWD_IN_HACKER_DICTIONARY, "must not be a commonly guessed password"},
    {PWD_POLICY_PWD_REPEATSEQ_COUNT, "must not repeat a piece of itself so often"},
    {PWD_POLICY_PWD_RESTRICTED_CHAR, "must hold only printable ASCII characters, and no blank, quote or backslash"},
};

constexpr char kAnyRefusal[] = "is refused by the password policy";

std::string counted(int count, const char* unit)
{
    // 1 and "digit" give "1 digit", 8 and "character" give "8 characters"; a unit must therefore
    // form its plural with a plain s.
    return fmt::format("{} {}{}", count, unit, count == 1 ? "" : "s");
}

/// What the password must be, as the policies in `rows` say it.
std::string demandOf(PwdPolicyCheckResult verdict, const InstalledRows& rows)
{
    const Demand* demand = std::ranges::find(kDemands, verdict, &Demand::verdict);
    if (demand == std::end(kDemands)) {
        return kAnyRefusal;
    }
    // Indexing with [] needs a map that is not const, hence the local copy.
    PwdPolicies policies;
    rows.getPwdPolicies(policies);
    const std::string count = demand->policy ? counted(policies[demand->policy], demand->unit) : "";
    // The format is picked at run time, so a misspelt placeholder in kDemands fails only when its
    // row is used. Arguments that the words don't mention are ignored, which lets all rows share
    // this call.
    return fmt::format(fmt::runtime(demand->words), fmt::arg("count", count), fmt::arg("name", rows.superUser));
}

} // namespace

void checkFirstPassword(std::string_view password)
{
    // Declared before the checker, which gets it by reference, and so destroyed after it.
    const InstalledRows rows;
    CheckPWDPolicy checker;
    const std::filesystem::path root = dataPath() / "root";
    checker.init(Nerbsm::dictionaryUnder(root, Nerbsm::kHackerDicFile),
                 Nerbsm::dictionaryUnder(root, Nerbsm::kPwdDicFile), rows);
    const Secret plain{std::string(password)};
    const PwdPolicyCheckResult verdict =
        checker.checkPasswordValidity(plain.text, rows.superUser, false, "", false, false);
    if (verdict != PWD_POLICY_SUCCESS) {
        // With MinNumberNum at 2 and too few digits, this reads "the administrator's password must
        // hold at least 2 digits: choose another".
        throw std::runtime_error(
            fmt::format("the administrator's password {}: choose another", demandOf(verdict, rows)));
    }
}

} // namespace Nerb
