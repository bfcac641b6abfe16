#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Nerb {

/// The platform's administration tools, each with the one command that the service uses.
namespace Tool {
inline constexpr char kSettingsImport[] = "settings_import"; ///< "import", and a service's settings file
inline constexpr char kServiceAdmin[] = "service_admin";     ///< "reload"
inline constexpr char kAuthConfig[] = "auth_config";         ///< "reload"
inline constexpr char kImport[] = "import";
inline constexpr char kReload[] = "reload";
} // namespace Tool

/// Decides, for as long as it lives, how the tools are run; the newest one counts. Create and destroy it while no tool
/// is running.
class ToolRunner {
public:
    /// A tool's name and its arguments. They never meet a command interpreter.
    using Command = std::vector<std::string>;
    /// Answers the exit status.
    using Run = std::function<int(const Command&)>;

    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;
    static constexpr int kNotFound = 127;

    /// Runs a tool to its end. `kNotFound` without a runner, and `kFailed` when the runner throws.
    static int run(const Command& command) noexcept;

    explicit ToolRunner(Run run);
    ~ToolRunner();
    ToolRunner(const ToolRunner&) = delete;
    ToolRunner& operator=(const ToolRunner&) = delete;

private:
    Run m_run;
    const ToolRunner* m_previous;
};

/// The work of the settings tool: makes the group "sm/common/" of a service's settings file the settings below
/// "/nerb/security/common/".
[[nodiscard]] bool importSettings(const std::filesystem::path& file);

} // namespace Nerb
