#pragma once

#include <filesystem>
#include <string>
#include <string_view>

/// The message catalogue: the texts of a parameter file in the platform's language.
class NerbMsg {
public:
    /// The name of the locale folder; "english" unless system.xml names another.
    static std::string getLanguage();

    /// Selects the file. Answers 0, or non-zero when it cannot be read.
    int init(const std::filesystem::path& file);

    /// Answers 0, or non-zero and leaves `text` as it is.
    int sgetMsg(std::string_view group, const std::string& key, std::wstring& text) const;

private:
    std::filesystem::path m_file;
};

// Resource strings: lines "key=text" of the registered files. Any thread may call these.

/// Registers a file under its name. Answers 1, or 0 when it cannot be read.
int NerbAddResFileWithAbsolute(const std::filesystem::path& file);
void NerbRemoveResFile(const std::string& name);
std::string NerbGetResString(const std::string& key, const std::string& fallback = {});
