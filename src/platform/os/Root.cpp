/*
 * Finds the installation's folder through the environment and the libraries' folder through the
 * dynamic loader.
 */
#include "platform/os/Root.h"

#include <dlfcn.h>

#include <cstdlib>

namespace Nerb {
namespace {
constexpr char kRootVariable[] = "NERB_ROOT";
}

std::filesystem::path rootPath()
{
    const char* root = std::getenv(kRootVariable);
    return root ? root : "";
}

void setRootPath(const std::filesystem::path& root)
{
    ::setenv(kRootVariable, std::filesystem::absolute(root).c_str(), 1);
}

std::filesystem::path libraryPath()
{
    // `dladdr` names the shared object that contains an address; a constant of this library serves
    // as one.
    Dl_info self{};
    ::dladdr(kRootVariable, &self);
    return std::filesystem::absolute(self.dli_fname).parent_path();
}

} // namespace Nerb
