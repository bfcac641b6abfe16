#pragma once

#include <filesystem>
#include <string>

namespace Nerb {

/// The user whose rights this process has, by name where the system knows one.
std::string userName();

/// What the user who serves must be able to do with a file or a folder: a combination of R_OK, W_OK and X_OK, which
/// has X_OK for a folder alone.
using AccessMode = int;

/// Why this process may not use `path` in `mode`, as one sentence that names the user, `what` the path is (such as
/// "the folder" or "the database file"), the path, and what to do; empty when it may, and when the path does not exist,
/// which the caller names in its own words.
std::string accessFault(const std::filesystem::path& path, AccessMode mode, const std::string& what);

/// That the disk of `folder` is full, as one sentence that says what to do.
std::string diskFull(const std::filesystem::path& folder);

/// `diskFull` when a page written to a new file in `folder` does not reach the disk for want of room (or when the
/// file would grow past this process's limit, as in the tests); empty otherwise, also when no such file can be made.
std::string roomFault(const std::filesystem::path& folder);

/// Throws std::runtime_error with the sentence of `accessFault`, or of `roomFault` for the log folder, unless every
/// folder that a service of `root` enters or writes to, and every file there that it must read or write before its logs
/// are open, is open to this process.
void checkInstallationAccess(const std::filesystem::path& root);

} // namespace Nerb
