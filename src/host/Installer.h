#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sql/Database.h"

namespace Nerb {

struct InstallOptions {
    /// An existing, empty PostgreSQL database, or a SQLite file to make. By default that is var/db/smdb.db. A
    /// PostgreSQL entry is stored as `Sql::pinned` gives it, so that the service connects as install did.
    std::optional<Sql::Address> database;

    /// Settings that differ from the installed ones, by their whole paths.
    std::map<std::string, std::string> settings;
};

/// An installation while it is made. Its files are built in the folder's hidden `kUnfinished` folder, which is locked
/// meanwhile, and move into the folder at the end, the keys' folder last; on PostgreSQL, the rows are committed in one
/// transaction just before that move, once a mark in `kUnfinished` says so. So an install that is cut short at any
/// moment leaves either a whole installation or `kUnfinished` with perhaps some of the folders that it moved, which the
/// next install into the same folder clears. Only a cut between the commit and the end of the move leaves rows, which
/// the next install names with what to do.
class Installation {
public:
    /// Checks, before anything is written to it, that the folder and the database can take an installation. Throws
    /// std::runtime_error with a one-line reason that says what to do, and then leaves folder and database as they
    /// were. No service may be running in this process.
    Installation(const std::filesystem::path& root, const InstallOptions& options = {});

    /// Leaves folder and database as they were, unless `complete` has returned.
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    /// Makes the installation, with `password` as the super user's: files, keys, schema and rows. Throws as the
    /// constructor does.
    void complete(std::string_view password);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

/// The hidden folder in which an installation is built.
inline constexpr char kUnfinished[] = ".installing";

/// True when `root` holds what an install that was cut short, or one that runs, has left: the building folder, and
/// not yet the keys' folder, which moves into place last and whole.
bool holdsCutInstall(const std::filesystem::path& root);

/// True while an install into `root` runs, in any process.
bool isInstalling(const std::filesystem::path& root);

/// Makes an installation in a new or empty folder, which only the caller's user can enter, as `Installation` does.
void install(const std::filesystem::path& root, std::string_view password, const InstallOptions& options = {});

} // namespace Nerb
