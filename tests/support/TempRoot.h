#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/os/Clock.h"
#include "platform/os/Root.h"

namespace Nerbsm::Testing {

/// An empty temporary folder that is NERB_ROOT while this object lives.
class TempRoot {
public:
    TempRoot() : TempRoot(JustAFolder{}) { Nerb::setRootPath(m_path); }

    /// Leaves NERB_ROOT alone, which threads of a running service may be reading.
    struct JustAFolder {};
    explicit TempRoot(JustAFolder)
    {
        std::string pattern = std::filesystem::temp_directory_path() / "nerb-test-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            throw std::system_error(errno, std::generic_category(), pattern);
        }
        m_path = pattern;
    }

    ~TempRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        Clock::reset();
    }

    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    /// Writes a file below the root, with its folders, and answers its path.
    std::filesystem::path write(const std::filesystem::path& file, std::string_view content) const
    {
        std::filesystem::create_directories((m_path / file).parent_path());
        std::ofstream(m_path / file, std::ios::binary) << content;
        return m_path / file;
    }

    /// Empty for a missing file.
    std::string read(const std::filesystem::path& file) const
    {
        std::ostringstream content;
        content << std::ifstream(m_path / file, std::ios::binary).rdbuf();
        return content.str();
    }

private:
    std::filesystem::path m_path;
};

} // namespace Nerbsm::Testing
