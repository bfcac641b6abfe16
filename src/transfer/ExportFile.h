#pragma once

// The export file: a parameter file whose root "export" holds a group for each section, and in it a group for each
// record.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/UserRecords.h"
#include "platform/config/ConfigAdapter.h"

namespace Nerbsm::ExportFile {

struct Section {
    const char* name;
    const char* tag;     ///< of its records
    const char* subject; ///< in the import's error text
};

inline constexpr Section kUsers{"userinfo", "username", "users"};
inline constexpr Section kGroups{"usergroupinfo", "usergroup", "user groups"};
inline constexpr Section kMemberships{"usergrouprels", "usergrouprel", "relations of user and group"};
inline constexpr Section kACLs{"smacl", "acl", "ACL"};
inline constexpr Section kACLBindings{"smaclrels", "smaclrel", "relations of user and ACL"};
inline constexpr Section kPolicies{"securitypolicyinfo", "securitypolicy", "security policy"};

inline constexpr char kRoot[] = "export/";

/// One record as it is read. A missing key reads as an empty text or as 0; of a repeated key the last counts.
class Record {
public:
    explicit Record(const ConfigAdapter::Params& params) : m_values(params.rbegin(), params.rend()) {}

    std::string text(const std::string& key) const;
    std::wstring wideText(const std::string& key) const;
    std::int32_t number(const std::string& key) const;

private:
    std::map<std::string, std::string> m_values;
};

/// A user with the copy of the password that is kept for single sign-on. Both passwords are in their stored forms.
struct User {
    SMUserInfo info;
    IdlBinary ldapPassword;
};

ConfigAdapter::Params toParams(const User& user);
/// The time of the last logout is not taken over.
User toUser(const Record& record);

/// Makes a file without sections in `folder`, named after the present time, and gives its path. It is in UTF-8 unless
/// the environment variable FILECONTENT_LOCAL_CHARSET asks for the machine's character set.
std::optional<std::filesystem::path> create(const std::filesystem::path& folder);
bool isExportName(std::string_view name);

/// Reads a file, but not through a link.
[[nodiscard]] bool open(const std::filesystem::path& file, ConfigAdapter& xml);
/// Opens the file for a new section. `caller` is for the trace, here and below.
[[nodiscard]] bool openSection(const std::filesystem::path& file, const char* name, ConfigAdapter& xml,
                               const char* caller);
[[nodiscard]] bool flush(ConfigAdapter& xml, const char* caller);

/// Adds the whole section to the file, or leaves the file as it is.
bool write(const std::filesystem::path& file, const Section& section, const std::vector<ConfigAdapter::Entry>& entries,
           const char* caller);
/// Nothing when the file or the section cannot be read.
std::optional<std::vector<Record>> read(const std::filesystem::path& file, const Section& section);

} // namespace Nerbsm::ExportFile
