#pragma once

#include <functional>

#include "platform/config/ConfigAdapter.h"

namespace Nerb {

/// Runs `read` on a parameter file as it is now, and gives its result, or why the file could not be read. The file is
/// parsed again only when its bytes have changed. Any thread may call; `read` must not change the file or call again.
int readParsed(const std::filesystem::path& file, const std::function<int(ConfigAdapter&)>& read);

/// One value of such a file. `value` stays as it is on failure.
int readParsed(const std::filesystem::path& file, std::string_view group, const std::string& key, std::string& value);

} // namespace Nerb
