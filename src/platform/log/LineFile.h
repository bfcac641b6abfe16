#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/os/Files.h"

namespace Nerb {

/// A file that only its owner can read, to which any thread appends whole lines without buffering.
class LineFile {
public:
    /// With `rotateAt`, a file that has reached that many bytes becomes "<name>.1", replacing the one before.
    /// Throws std::system_error when the file cannot be opened.
    explicit LineFile(std::filesystem::path file, std::optional<std::uintmax_t> rotateAt = std::nullopt);

    /// A failure is traced, and leaves no part of the line behind: every line before it stays whole, and the next one
    /// starts a line of its own.
    void append(std::string line);

private:
    void open();
    // open() made it.
    const Descriptor& descriptor() const { return *m_descriptor; } // NOLINT(bugprone-unchecked-optional-access)

    const std::filesystem::path m_file;
    const std::optional<std::uintmax_t> m_rotateAt;
    std::mutex m_mutex;
    std::optional<Descriptor> m_descriptor;
    /// A failed line could not be cut off again.
    bool m_endsInHalfALine = false;
};

} // namespace Nerb
