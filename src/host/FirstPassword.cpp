#include "host/FirstPassword.h"

#include <fmt/format.h>

#include "framework/policy/SMPwdPolicyChker.h"
#include "host/DataFiles.h"
#include "platform/crypto/Crypto.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerb {
namespace {

using namespace smPWDAPI;

/// What the policy check reads of the installed rows, in which the super user is the only user and has no earlier
/// password.
class InstalledRows final : public IPwdPolicyDetailInfo {
public:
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
            m_policies[name] = value;
        }
        superUser = db->value<std::string>("select UserName from tbl_SMUser").value_or("");
    }

    int getPwdPolicies(PwdPolicies& policies) const override
    {
        policies = m_policies;
        return 0;
    }

    int getAccount(const std::string&, PwdAccount& account) const override
    {
        account = {.isSuperUser = true};
        return 0;
    }

    int getPwdHistory(const std::string&, std::vector<PwdHistoryEntry>& history) const override
    {
        history.clear();
        return 0;
    }

    std::string superUser;

private:
    PwdPolicies m_policies;
};

} // namespace

void checkFirstPassword(std::string_view password)
{
    const InstalledRows rows;
    CheckPWDPolicy checker;
    const std::filesystem::path root = dataPath() / "root";
    checker.init(Nerbsm::dictionaryUnder(root, Nerbsm::kHackerDicFile),
                 Nerbsm::dictionaryUnder(root, Nerbsm::kPwdDicFile), rows);
    const Secret plain{std::string(password)};
    const PwdPolicyCheckResult verdict =
        checker.checkPasswordValidity(plain.text, rows.superUser, false, "", false, false);
    try {
        Nerbsm::UserManagerImpl::dealPwdPolicyCheckResult(verdict);
    } catch (const Nerbsm::SM_PWD_POLICY_CHECK_ERR& refusal) {
        throw std::runtime_error(
            fmt::format("the administrator's password breaks the password policy {}", refusal.text.in()));
    }
}

} // namespace Nerb
