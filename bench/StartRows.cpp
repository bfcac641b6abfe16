#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Rows.h"
#include "Site.h"
#include "Yardsticks.h"
#include "statictype/SecurityObjectCache.h"

namespace Bench {
namespace {

void startAgainstRead(Report& report, Site& site, const World& world)
{
    std::size_t rows = 0;
    const auto start = [&] {
        const double seconds = secondsOf([&] { site.start(); });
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

/// Runs `nerb-sm serve`, which lies beside this program, until it says that it is ready.
double residentMiBOfServer(const std::filesystem::path& root)
{
    std::string program = std::filesystem::read_symlink("/proc/self/exe").replace_filename("nerb-sm");
    std::string command = "serve";
    std::string folder = root;
    char* const arguments[] = {program.data(), command.data(), folder.data(), nullptr};

    int output[2];
    require(::pipe(output) == 0, "cannot make a pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t server = 0;
    const int error = ::posix_spawn(&server, program.c_str(), &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    require(error == 0, "cannot run nerb-sm");

    char first = 0;
    const double size = ::read(output[0], &first, 1) == 1 ? residentMiB(std::to_string(server)) : 0;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    ::close(output[0]);
    require(size > 0, "nerb-sm did not start");
    return size;
}

} // namespace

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
        report.atMost("memory_mib", residentMiBOfServer(site.root()), 256);
    }
}

} // namespace Bench
