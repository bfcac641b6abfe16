#pragma once

#include <filesystem>

namespace Nerb {

/// The installation's folder, which the environment variable NERB_ROOT names; empty when it is not set.
std::filesystem::path rootPath();

/// Sets NERB_ROOT. Only while no service runs: the environment is not thread-safe.
void setRootPath(const std::filesystem::path& root);

/// The folder of the platform's own shared libraries.
std::filesystem::path libraryPath();

} // namespace Nerb
