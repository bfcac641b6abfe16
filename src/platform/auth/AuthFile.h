#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Nerb {

/// One of the authenticators' files: lines "key=value" and comments that start with "#". The first line of a key
/// counts, and an empty value is a missing one. Every fault throws `Error`, whose text never holds a value.
class AuthFile {
public:
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit AuthFile(std::filesystem::path file);
    ~AuthFile();

    std::string text(const std::string& key, const std::string& fallback = {}) const;
    std::string required(const std::string& key) const;
    /// At least one, separated by blanks.
    std::vector<std::string> words(const std::string& key) const;
    /// Required unless there is a fallback.
    int number(const std::string& key, int least, int most, std::optional<int> fallback = {}) const;
    /// Relative to the file's folder; empty when the key is missing.
    std::string path(const std::string& key) const;

    [[noreturn]] void refuse(const std::string& key, const std::string& fault) const;

private:
    std::filesystem::path m_file;
    std::map<std::string, std::string> m_entries;
};

} // namespace Nerb
