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

/// Runs a script with sh in `folder`, with the built nerb-sm on the path.
ScriptRun runScript(const std::filesystem::path& folder, const std::string& script);

} // namespace Nerbsm::Testing
