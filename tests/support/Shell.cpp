#include "support/Shell.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/os/Root.h"
#include "support/Await.h"

namespace Nerbsm::Testing {
namespace {

/// Starts `command` with sh in a process group of its own, so that whatever it started can be ended with it. Gives -1
/// when it cannot.
pid_t startGroup(const std::string& command)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // It starts as from a shell: no signal blocked, and the stop signals at their defaults.
    sigset_t none;
    sigset_t stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (const int stop : {SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&stops, stop);
    }
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    // Out of the terminal's group, a read of the terminal would stop it.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const char* const arguments[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t shell = -1;
    const int failed =
        posix_spawn(&shell, "/bin/sh", &files, &attributes, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? shell : -1;
}

} // namespace

ScriptRun runScript(const std::filesystem::path& folder, const std::string& script)
{
    const auto command = fmt::format("cd '{}' && PATH='{}/../bin':$PATH && ({}) >output 2>&1", folder.string(),
                                     Nerb::libraryPath().string(), script);
    const auto start = std::chrono::steady_clock::now();
    const pid_t shell = startGroup(command);
    if (shell < 0) {
        throw std::runtime_error("cannot start sh");
    }
    const std::optional<int> status = exitWithin(shell, kScriptBound);
    if (!status) {
        ::kill(-shell, SIGKILL);
        ::waitpid(shell, nullptr, 0);
    }
    ScriptRun run{status.value_or(kScriptKilled), "", std::chrono::steady_clock::now() - start};
    std::ostringstream output;
    output << std::ifstream(folder / "output", std::ios::binary).rdbuf();
    run.output = output.str();
    if (!status) {
        run.output += fmt::format("[the script did not end within {} s and was killed]\n", kScriptBound.count());
    }
    return run;
}

} // namespace Nerbsm::Testing
