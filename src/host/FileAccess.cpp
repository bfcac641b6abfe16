#include "host/FileAccess.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/os/Files.h"

namespace Nerb {

namespace fs = std::filesystem;

/// Room for the text of one entry of the user database, which names the user and its folders.
constexpr std::size_t kUserEntrySize = 4096;

std::string userName(uid_t user)
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, kUserEntrySize> buffer{};
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(user);
}

namespace {

/// What `mode` lets the user do, as the verb of a sentence. Only a folder is entered.
std::string verbFor(AccessMode mode)
{
    if ((mode & X_OK) != 0) {
        return (mode & W_OK) != 0 ? "write to" : "enter";
    }
    if ((mode & (R_OK | W_OK)) == (R_OK | W_OK)) {
        return "read and write";
    }
    return (mode & W_OK) != 0 ? "write to" : "read";
}

/// True when this process may use `path` in `mode`; errno says why not otherwise.
bool isOpen(const fs::path& path, AccessMode mode)
{
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

/// The first folder on the way to `path`, from the top, that this process may not enter; empty when there is none.
fs::path closedFolderAbove(const fs::path& path)
{
    fs::path folder;
    for (const fs::path& part : fs::absolute(path).parent_path()) {
        folder /= part;
        if (!isOpen(folder, X_OK) && errno == EACCES) {
            return folder;
        }
    }
    return {};
}

void refuseUnless(const std::string& fault)
{
    if (!fault.empty()) {
        throw std::runtime_error(fault);
    }
}

/// The sentence of `accessFault` for the errno `error`.
std::string accessSentence(const fs::path& path, AccessMode mode, const std::string& what, int error,
                           const std::string& command)
{
    const std::string shown = fs::absolute(path).string();
    if (error == EROFS) {
        return fmt::format("{} {} lies on a read-only file system: mount that for writing, and {} again", what, shown,
                           command);
    }
    struct stat status {};
    const std::string owner = ::stat(path.c_str(), &status) == 0 && status.st_uid != ::geteuid()
                                  ? ", owned by " + userName(status.st_uid)
                                  : "";
    const std::string verb = verbFor(mode);
    return fmt::format("the user {} cannot {} {} {}{} ({}): let that user {} it, or {} as a user who may", userName(),
                       verb, what, shown, owner, std::generic_category().message(error), verb, command);
}

} // namespace

std::string accessFault(const fs::path& path, AccessMode mode, const std::string& what, const std::string& command)
{
    // What is no folder where one should be, the caller names.
    std::error_code unknown;
    if ((mode & X_OK) != 0 && !fs::is_directory(path, unknown) && !unknown) {
        return {};
    }
    if (isOpen(path, mode)) {
        return {};
    }
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
        return {};
    }
    const fs::path closed = error == EACCES ? closedFolderAbove(path) : fs::path();
    return closed.empty() ? accessSentence(path, mode, what, error, command)
                          : accessSentence(closed, X_OK, "the folder", error, command);
}

std::string diskFull(const fs::path& folder, const std::string& command)
{
    return fmt::format("the disk of {} is full: free space and {} again", fs::absolute(folder).string(), command);
}

bool isWantOfRoom(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::string roomFault(const fs::path& folder, std::size_t bytes, const std::string& command)
{
    const Descriptor probe(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!probe || (probe.writeAll(std::string(bytes, '\0')) && ::fsync(probe.get()) == 0)) {
        return {};
    }
    return isWantOfRoom(errno) ? diskFull(folder, command) : std::string();
}

void checkInstallationAccess(const fs::path& root)
{
    struct Need {
        const char* path;
        AccessMode mode;
        const char* what;
    };
    // Parents first: a folder that cannot be entered hides what lies below it.
    constexpr Need kNeeds[] = {
        {"", X_OK, "the folder"},
        {"etc", X_OK, "the folder"},
        {"etc/conf", X_OK, "the folder"},
        {"etc/security", X_OK, "the folder"},
        {"etc/security/keys", R_OK, "the file"},
        {"platform", X_OK, "the folder"},
        {"var", W_OK | X_OK, "the folder"},
        {"var/service.lock", R_OK | W_OK, "the file"},
        {"var/log", W_OK | X_OK, "the log folder"},
        // The logs that the service appends to; the copies that they rotate into it only renames.
        {"var/log/trace.log", W_OK, "the log file"},
        {"var/log/system.log", W_OK, "the log file"},
        {"var/log/audit.jsonl", W_OK, "the log file"},
        {"var/log/events.jsonl", W_OK, "the log file"},
        {"var/log/alarms.jsonl", W_OK, "the log file"},
    };
    for (const Need& need : kNeeds) {
        refuseUnless(accessFault(*need.path != '\0' ? root / need.path : root, need.mode, need.what));
    }
    refuseUnless(roomFault(root / "var/log"));
}

} // namespace Nerb
