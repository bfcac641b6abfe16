#pragma once

#include <filesystem>
#include <string>

namespace Nerb {

/// The installer's data: the database scripts, and under "root" the files of a new installation.
std::filesystem::path dataPath();

/// The whole file. Throws std::runtime_error when it cannot be read.
std::string readData(const std::filesystem::path& file);

} // namespace Nerb
