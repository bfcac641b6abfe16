#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace Nerbsm {

/// The legal notice that clients show before a login. Any thread may ask.
class LawText {
public:
    /// The first 2048 bytes of a file of the locale folder, read again only when its name changes or it gets newer.
    /// Nothing when it cannot be read.
    std::optional<std::wstring> read(const std::string& fileName);

private:
    std::mutex m_mutex;
    std::string m_lawFileName;
    std::filesystem::file_time_type m_lawFileTime;
    std::wstring m_lawContent;
};

} // namespace Nerbsm
