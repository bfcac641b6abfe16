#pragma once

#include <ace/DLL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "host/DatabaseClaim.h"
#include "host/Tools.h"
#include "host/TopologyLink.h"
#include "platform/NerbServiceEx.h"
#include "platform/Platform.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/log/Trace.h"
#include "platform/os/Files.h"

namespace Nerb {

/// The service's `initialize` has failed.
struct StartError : std::runtime_error {
    StartError(int code, const std::string& reason) : std::runtime_error(reason), code(code) {}
    int code;
};

/// Runs the service on an installation for as long as it lives. A process has one at a time. When another process
/// takes its PostgreSQL database, it ends the process at once with exit code 1 (see `DatabaseClaim`).
class Container {
public:
    using Parameters = Nerbsac::NerbServiceEx::Parameters;
    /// Hears, on any thread, a sentence about a fault that the service starts with, such as an unusable inventory, a
    /// damaged side file or a wrong setting, once while the service runs.
    using Warning = std::function<void(const std::string& sentence)>;

    static Parameters defaultParameters();

    /// Loads the module through its exports, and returns once the service has loaded its caches. Throws `StartError`,
    /// or another std::runtime_error with one sentence that names the file or the setting and says what to do: when
    /// `root` is no installation, holds an install that was cut short or that runs, or another process serves it;
    /// when this process may not enter, read or write a folder or file of `root` that the service needs (the SQLite
    /// file, its journal files and its folder among them), or the disk of the logs or of the SQLite database is full;
    /// before any database is tried, when a settings file cannot be read (naming the line and the reason), when the
    /// settings name no database entry or one of an unknown type, when the SQLite file is missing, empty or damaged,
    /// and when the keys cannot be read; and when the database cannot be reached, holds no installation, is not UTF8,
    /// or is served by another process. A lost lock file is made anew; it names the process that holds it, which a
    /// start that it refuses names in turn while that process holds the lock. What the service goes on without,
    /// `warn` hears.
    explicit Container(const std::filesystem::path& root, const Parameters& parameters = defaultParameters(),
                       const Warning& warn = {});

    /// Stops the service, leaving no thread. No request may be running.
    ~Container();

    std::string version() const { return m_version; }
    /// The module's version, as `version` gives it, from a module that is only loaded. Throws std::runtime_error.
    static std::string moduleVersion();
    /// The network elements and subnets. The service follows their changes.
    Inventory& inventory() const { return m_topology.inventory(); }

private:
    /// Makes `root` this process's installation, and keeps other processes off it.
    struct Claim {
        explicit Claim(const std::filesystem::path& root);
        Descriptor lock;
    };
    /// While it lives, the module's pools prove in each write that no start has taken `claim` since, and a write
    /// that finds one fails and supersedes `claim` (`DatabaseClaim::supersede`).
    struct FencedWrites {
        explicit FencedWrites(DatabaseClaim& claim);
        ~FencedWrites();
        FencedWrites(const FencedWrites&) = delete;
        FencedWrites& operator=(const FencedWrites&) = delete;
    };

    OperatorWarnings m_warnings;
    Claim m_claim;
    LogFiles m_logs;
    Platform m_platform;
    DatabaseClaim m_database;
    FencedWrites m_fencedWrites{m_database};
    TopologyLink m_topology;
    ToolRunner m_tools{runToolInProcess};
    ACE_DLL m_module;
    std::string m_version;
    std::unique_ptr<Nerbsac::NerbServiceEx> m_service;
};

} // namespace Nerb
