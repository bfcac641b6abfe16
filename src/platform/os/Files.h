#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Nerb {

inline constexpr auto kPrivateFile = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

/// What to do when a file's own name is a symbolic link.
enum class Links { Follow, Refuse };

/// The bytes of a regular file; nothing when it cannot be read whole.
std::optional<std::string> readFile(const std::filesystem::path& file, Links links = Links::Follow);

/// Why `readFile` gave nothing, as a clause such as "it does not exist".
std::string whyUnreadable(const std::filesystem::path& file);

/// Replaces a file as a whole, durably: after a failure or a crash it is the old one. It keeps its mode; a new file
/// gets `newMode`. The temporary file's name starts with a dot. After a failure, errno says why.
[[nodiscard]] bool replaceFile(const std::filesystem::path& file, std::string_view content,
                               std::filesystem::perms newMode = kPrivateFile);

/// Owns a file descriptor. Closing it leaves errno as it was, so that a caller may report the failure it returns from.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    explicit operator bool() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }

    [[nodiscard]] bool writeAll(std::string_view bytes) const;

private:
    int m_descriptor;
};

} // namespace Nerb
