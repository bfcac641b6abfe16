#include "Rows.h"
#include "Site.h"
#include "domain/topology/SMEAMManager.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "statictype/SecurityObjectCache.h"
#include "transfer/TransferManager.h"
#include "user/accounts/UserManagerImpl.h"

namespace Bench {
namespace {

using namespace Nerbsm;

/// Seconds, by the name of the job.
using Times = std::map<std::string, double>;

int countUsers()
{
    return static_cast<int>(SMRelCacheMgr::instance()->getChildrenByClass(SMClass::kUser).size());
}

double reconcile(int count)
{
    const Site site;
    site.importObjects(World({.objects = count}), RightsForm::DeviceSets);
    const double seconds = secondsOf([] { SMEAMManagerSingleton::instance()->handle_timeout({}, nullptr); });
    require(std::ssize(SecurityObjectCacheSingleton::instance()->getOID(SMGlobalInfo::MO, kClassName)) == count,
            "the reconciliation missed an NE");
    return seconds;
}

double deleteUsers(const SecurityToken& administrator, int count)
{
    UserNameSeq users;
    for (int user = 0; user < count; ++user) {
        append(users, UserName{0, widen(World::userName(user)).c_str()});
    }
    longSeq_var results;
    const double seconds =
        secondsOf([&] { UserManagerSingleton::instance()->deleteUserBulk(administrator, users, results.out()); });
    require(countUsers() == 1, "a user was not deleted");
    return seconds;
}

double exportUsers(TransferManager& transfer)
{
    return secondsOf([&] {
        require(transfer.createExportFile() && transfer.exportUserInfo() && transfer.exportUserGroupInfo() &&
                    transfer.exportUser2UserGroupMap() && transfer.exportACLInfo() && transfer.exportUser2ACLMap(),
                "the export failed");
    });
}

double importUsers(TransferManager& transfer, int count)
{
    const double seconds = secondsOf([&] {
        require(transfer.getImportFile(), "there is no file to import");
        for (const auto importer : {&TransferManager::importUserInfo, &TransferManager::importUserGroupInfo,
                                    &TransferManager::importUser2UserGroupMap, &TransferManager::importACLInfo,
                                    &TransferManager::importUser2ACLMap}) {
            const bool imported = (transfer.*importer)() == TransferManager::kImported;
            require(imported, ("the import failed: " + transfer.getErrDesc()).c_str());
        }
    });
    require(countUsers() == count + 1, "a user was not imported");
    return seconds;
}

TransferManager& transferThrough(const Testing::TempRoot& folder)
{
    TransferManagerSingleton::instance()->initASNTransferEnv(folder.path());
    return *TransferManagerSingleton::instance();
}

Times timeJobs(int users, int nes)
{
    Times times{{"reconciling NEs", reconcile(nes)}};
    const Testing::TempRoot folder;
    {
        const Site source(World({.users = users, .groups = users / 10, .objects = 1'000}), RightsForm::DeviceSets);
        times["exporting users"] = exportUsers(transferThrough(folder));
        times["deleting users"] = deleteUsers(Site::loginAdministrator(), users);
    }
    const Site target;
    times["importing users"] = importUsers(transferThrough(folder), users);
    return times;
}

} // namespace

void measureBulkWork(Report& report)
{
    if (!report.wants("bulk_growth")) {
        return;
    }
    const Times small = timeJobs(1'000, 10'000);
    const Times large = timeJobs(10'000, 100'000);
    double worst = 0;
    for (const auto& [job, seconds] : large) {
        worst = std::max(worst, seconds / small.at(job));
        report.figure("bulk_growth: " + job, small.at(job) * 1e3, "ms");
        report.figure("bulk_growth: " + job + ", ten times as many", seconds * 1e3, "ms");
    }
    report.atMost("bulk_growth", worst, 15);
}

} // namespace Bench
