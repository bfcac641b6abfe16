#include "support/Shell.h"

#include <fmt/format.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/os/Root.h"

namespace Nerbsm::Testing {

ScriptRun runScript(const std::filesystem::path& folder, const std::string& script)
{
    const auto command = fmt::format("cd '{}' && PATH='{}/../bin':$PATH && ({}) >output 2>&1", folder.string(),
                                     Nerb::libraryPath().string(), script);
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    ScriptRun run{WEXITSTATUS(status), "", std::chrono::steady_clock::now() - start};
    std::ostringstream output;
    output << std::ifstream(folder / "output", std::ios::binary).rdbuf();
    run.output = output.str();
    return run;
}

} // namespace Nerbsm::Testing
