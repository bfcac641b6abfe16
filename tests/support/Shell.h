#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace Nerbsm::Testing {

/// What a shell script did.
struct ScriptRun {
    int status = 0;     ///< its exit code
    std::string output; ///< what it wrote to either output
    std::chrono::duration<double> took{};
};

/// How long a script may run: a script that waits for a sign which never comes is killed then, with all that it
/// started, so that its test fails and does not hang.
inline constexpr std::chrono::seconds kScriptBound{120};
/// The exit code of a script that did not end within the bound; its output then ends with a line that says so.
inline constexpr int kScriptKilled = -1;

/// Runs a script with sh in `folder`, with the built nerb-sm on the path, for `kScriptBound` at most.
ScriptRun runScript(const std::filesystem::path& folder, const std::string& script);

} // namespace Nerbsm::Testing
