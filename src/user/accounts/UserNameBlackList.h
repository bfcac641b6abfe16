#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

/// The names that no new user may have: those of etc/security/blacklist.conf, and those of recently deleted users.
/// Both match exactly.
class UserNameBlackList {
public:
    /// (id, name)
    using DeletedUsers = std::vector<std::pair<std::int32_t, std::wstring>>;

    enum class FileResult { Complete = 0, Unreadable = 1, NameTooLong = 2, TooManyNames = 3 };

    /// Reads the file anew. Without one the list is empty.
    FileResult init();
    bool check(const std::string& name) const;
    /// Traces the list.
    void dump() const;

    // These do nothing while the recording of deleted users is off. The caller holds `ConfigMutex` for writing.

    /// Answers an engine status.
    static int addDeletedUser(const std::wstring& operatorName, std::int32_t operatorID, const DeletedUsers& users);
    /// False also when the database fails.
    static bool checkDeleteUser(const std::wstring& name);

private:
    static FileResult readBlackListFile(const std::filesystem::path& file, std::set<std::string>& names);
    /// Drops the oldest records so that `incoming` more fit, and gives the largest serial number; nothing when it
    /// cannot be read.
    static std::optional<int> refreshTableDeletedUser(std::size_t incoming);

    mutable RWLock m_mutex;
    std::set<std::string> m_names;
};

struct UserNameBlackListSingleton : preinit_Singleton<UserNameBlackList> {};

} // namespace Nerbsm
