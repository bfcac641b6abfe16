#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace Nerb {

/// The user `user`, by name where the system knows one; by default the one whose rights this process has.
std::string userName(uid_t user = ::geteuid());

/// What the user who serves must be able to do with a file or a folder: a combination of R_OK, W_OK and X_OK, which
/// has X_OK for a folder alone.
using AccessMode = int;

/// Why this process may not use `path` in `mode`, as one sentence that names the user, `what` the path is (such as
/// "the folder" or "the database file"), the path, its owner when that is another user, and what to do, which is to
/// `command` ("serve" or "install") as a user who may; empty when it may, and when the path does not exist, which the
/// caller names in its own words. A folder above `path` that the user may not enter is named in its place, and a
/// read-only file system as such.
std::string accessFault(const std::filesystem::path& path, AccessMode mode, const std::string& what,
                        const std::string& command = "serve");

/// How the SQLite driver begins the text of a write that a full disk refused.
inline constexpr char kDiskFullWords[] = "the disk is full";

/// That the disk of `folder` is full, as one sentence that says what to do: free space and `command` again.
std::string diskFull(const std::filesystem::path& folder, const std::string& command = "start");

/// True when the errno `error` says that a disk has no room for a write (or that a file would grow past this process's
/// limit, as in the tests).
bool isWantOfRoom(int error);

/// What `roomFault` writes unless told otherwise: one page.
inline constexpr std::size_t kRoomProbeBytes = 4096;

/// `diskFull` when `bytes` written to a new file in `folder` do not reach the disk for want of room; empty otherwise,
/// also when no such file can be made.
std::string roomFault(const std::filesystem::path& folder, std::size_t bytes = kRoomProbeBytes,
                      const std::string& command = "start");

/// Throws std::runtime_error with the sentence of `accessFault`, or of `roomFault` for the log folder, unless every
/// folder that a service of `root` enters or writes to, and every file there that it must read or write before its logs
/// are open, is open to this process.
void checkInstallationAccess(const std::filesystem::path& root);

} // namespace Nerb
