/*
 * Locates data relative to the library directory and turns a failed read into an exception naming
 * the file.
 */
#include "host/DataFiles.h"

#include <optional>
#include <stdexcept>

#include "platform/os/Files.h"
#include "platform/os/Root.h"

namespace Nerb {

std::filesystem::path dataPath()
{
    return libraryPath() / "../share/nerb-sm";
}

std::string readData(const std::filesystem::path& file)
{
    std::optional<std::string> content = readFile(file);
    if (!content) {
        throw std::runtime_error("cannot read " + file.string());
    }
    // Without the move, returning the optional's content would copy the whole string.
    return std::move(*content);
}

} // namespace Nerb
