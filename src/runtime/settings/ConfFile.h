#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace Nerbsm {

/// The key/value text files of the security folder, such as auth.cfg.
class ConfFile {
public:
    using Entries = std::map<std::string, std::string>;

    /// Replaces `entries` with the file's; the first definition of a key wins, and a line that starts with '#' is a
    /// comment. False when the file cannot be opened or holds no entry.
    static bool loadFile(const std::filesystem::path& path, char separator, Entries& entries);
};

} // namespace Nerbsm
