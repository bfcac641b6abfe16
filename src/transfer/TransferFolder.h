#pragma once

// The transfer folder. It holds secrets, and on an import it comes from outside: no link to it or in it is followed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/Files.h"

namespace Nerbsm::TransferFolder {

/// False for a path that is empty or that leads into /dev, /etc or /kernel, however it is spelled.
bool checkDelPath(const std::filesystem::path& path);

/// Removes the folder with all that it holds, and makes it anew with mode 0700. Its parent must exist.
bool createExportDirectory(const std::filesystem::path& folder);

/// The names of the regular files, sorted; with `exportsOnly`, of the export files. Nothing when it cannot be listed.
std::optional<std::vector<std::string>> getImportFileNames(const std::filesystem::path& folder, bool exportsOnly);

/// Replaces `destination` whole or not at all. It keeps its mode; a new file gets 0600.
bool copyFile(const std::filesystem::path& source, const std::filesystem::path& destination, Nerb::Links links);

} // namespace Nerbsm::TransferFolder
