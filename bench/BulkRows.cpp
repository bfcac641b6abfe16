/*
 * Times four bulk jobs, reconciling NEs and exporting, deleting and importing users, at two sizes
 * a factor of ten apart, and reports how much longer the larger size takes. The jobs of one round
 * feed each other: the export fills a folder, the deletion empties the site just exported, and the
 * import reads the folder into a new site. Each job checks its outcome with `require`, so that one
 * that did nothing cannot pass as a fast one. The limit applies to the growth within each round,
 * while the reported figures are medians over the rounds.
 */
#include <ranges>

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

/// A round times each job once on either size. One busy moment can bend a single timing, and the median outvotes it.
constexpr int kBulkRounds = 3;

/// Seconds, by the name of the job.
using Times = std::map<std::string, double>;

int countUsers()
{
    return static_cast<int>(SMRelCacheMgr::instance()->getChildrenByClass(SMClass::kUser).size());
}

double reconcile(int count)
{
    // This site is built without a world, so the objects arrive through `importObjects`, before
    // the clock starts. The timer's handler is then called directly instead of waiting for the
    // timer.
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
    // The one user left is the administrator, whose name is not in the list.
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
    // The site inside `reconcile` is gone before the next one is built, and the block below ends
    // `source` before `target` starts. Only the folder outlives them, as it carries the export
    // across.
    Times times{{"reconciling NEs", reconcile(nes)}};
    const Testing::TempRoot folder;
    {
        // Groups grow with the users, 100 for 1,000 and 1,000 for 10,000, while the objects stay
        // at 1,000.
        const Site source(World({.users = users, .groups = users / 10, .objects = 1'000}), RightsForm::DeviceSets);
        times["exporting users"] = exportUsers(transferThrough(folder));
        times["deleting users"] = deleteUsers(Site::loginAdministrator(), users);
    }
    const Site target;
    times["importing users"] = importUsers(transferThrough(folder), users);
    return times;
}

/// The growth of the job that grew most, in each round.
Rounds worstGrowth(const std::vector<Times>& small, const std::vector<Times>& large)
{
    std::vector<double> worst(small.size());
    for (std::size_t round = 0; round < small.size(); ++round) {
        for (const auto& [job, seconds] : large[round]) {
            // A job that took 2 s small and 24 s large has grown by 12. The worst job may differ
            // from round to round.
            worst[round] = std::max(worst[round], seconds / small[round].at(job));
        }
    }
    return Rounds(std::move(worst));
}

double medianSeconds(const std::vector<Times>& rounds, const std::string& job)
{
    std::vector<double> seconds;
    for (const Times& times : rounds) {
        seconds.push_back(times.at(job));
    }
    return Rounds(std::move(seconds)).median();
}

} // namespace

void measureBulkWork(Report& report)
{
    if (!report.wants("bulk_growth")) {
        return;
    }
    std::vector<Times> small;
    std::vector<Times> large;
    for (int round = 0; round < kBulkRounds; ++round) {
        small.push_back(timeJobs(1'000, 10'000));
        large.push_back(timeJobs(10'000, 100'000));
    }
    for (const std::string& job : large.front() | std::views::keys) {
        report.figure("bulk_growth: " + job, medianSeconds(small, job) * 1e3, "ms");
        report.figure("bulk_growth: " + job + ", ten times as many", medianSeconds(large, job) * 1e3, "ms");
    }
    // Work in proportion to the size grows by about 10 and passes; work that grows with its square
    // would come near 100.
    report.atMost("bulk_growth", worstGrowth(small, large), 15);
}

} // namespace Bench
