/*
 * Compares a start of the service with a plain read of its database, and takes the service's
 * memory with many sessions. For the memory this program runs itself again, which leads to
 * holdSessions(), waits on a pipe for its word, reads its size and then ends its input. Both rows
 * need a stopped site, and startAgainstRead() leaves it so.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <limits>

#include "Rows.h"
#include "Site.h"
#include "Yardsticks.h"
#include "statictype/SecurityObjectCache.h"

namespace Bench {
namespace {

// One user logs in for each session, so the world must have at least as many users.
constexpr int kSessions = 10'000;

void startAgainstRead(Report& report, Site& site, const World& world)
{
    std::size_t rows = 0;
    const auto start = [&] {
        const double seconds = secondsOf([&] { site.start(); });
        // Checked outside the timing, so that a start without its objects can't pass for a fast
        // one.
        require(Nerbsm::SecurityObjectCacheSingleton::instance()->SOExist(World::oid(world.shape.objects - 1)),
                "the start did not load the objects");
        site.stop();
        return seconds;
    };
    const auto read = [&] { return secondsOf([&] { rows = Sqlite(site.databaseFile()).readEverything(); }); };
    const auto [starting, reading] = mediansOf(7, start, read);
    report.atMost("start_vs_read", starting / reading, 10);
    report.figure("start_vs_read: the start", starting * 1e3, "ms");
    report.figure("start_vs_read: reading " + std::to_string(rows) + " rows", reading * 1e3, "ms");
}

/// Runs this program again as a service that holds `sessions` sessions on the installation at `root`, and takes its
/// size once it says that it holds them.
double residentMiBWithSessions(const std::filesystem::path& root, int sessions)
{
    std::string program = std::filesystem::read_symlink("/proc/self/exe");
    std::string option = kHoldSessions;
    std::string count = std::to_string(sessions);
    std::string folder = root;
    char* const arguments[] = {program.data(), option.data(), count.data(), folder.data(), nullptr};

    int output[2];
    int input[2];
    // The child keeps only the ends that dup2 puts on its standard streams, since the copies lose
    // the flag. If it inherited input[1], its own input would never end and the wait below would
    // hang.
    require(::pipe2(output, O_CLOEXEC) == 0 && ::pipe2(input, O_CLOEXEC) == 0, "cannot make a pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    pid_t server = 0;
    const int error = ::posix_spawn(&server, program.c_str(), &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    require(error == 0, "cannot run the benchmark again");

    char ready = 0;
    // The first byte of the word is enough. If the child dies early, the last writing end closes
    // with it, so the read returns 0 instead of blocking and the size becomes 0.
    const double size = ::read(output[0], &ready, 1) == 1 ? residentMiB(std::to_string(server)) : 0;
    ::close(input[1]);
    // With its input closed, the child returns from holdSessions() and the wait can end.
    int status = 0;
    ::waitpid(server, &status, 0);
    ::close(output[0]);
    require(size > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0, "the service with sessions did not run");
    return size;
}

} // namespace

int holdSessions(const std::filesystem::path& root, int sessions)
{
    const Nerb::Container service(root);
    std::vector<Nerbsm::SecurityToken> tokens;
    {
        // The guard ends with this block, so the installed cost is back before the service says
        // that it is ready.
        const AtLowestCost cost;
        for (int user = 0; user < sessions; ++user) {
            tokens.push_back(Site::login(World::userName(user)));
        }
    }
    Site::settle();
    std::cout << "ready" << std::endl;
    // The largest count means no limit, so this waits for the end of the input while the service
    // and the tokens live on.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    return 0;
}

void measureStart(Report& report)
{
    if (!report.wantsAny({"start_vs_read", "memory_mib"})) {
        return;
    }
    const World world({});
    Site site(world, RightsForm::DeviceSets);
    site.stop();
    if (report.wants("start_vs_read")) {
        startAgainstRead(report, site, world);
    }
    if (report.wants("memory_mib")) {
        report.atMost("memory_mib", residentMiBWithSessions(site.root(), kSessions), 256);
    }
}

} // namespace Bench
