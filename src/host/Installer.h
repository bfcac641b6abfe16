#pragma once

#include <filesystem>
#include <map>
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

/// Makes an installation in a new or empty folder, which only the caller's user can enter: files, keys, schema and
/// rows, with `password` as the super user's. No service may be running in this process.
///
/// Throws std::runtime_error with a one-line reason, and then leaves folder and database as they were.
void install(const std::filesystem::path& root, std::string_view password, const InstallOptions& options = {});

} // namespace Nerb
