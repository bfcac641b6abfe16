#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

/// What the platform knows about this server, from the parameter file etc/conf/system.xml.
class SysConfigure {
public:
    static std::filesystem::path file();

    /// The entry of a database: "type", "serviceName", "user" and "password". Answers 0, or non-zero when there is
    /// none.
    static int getDBServerInfoByDBName(const std::string& name, std::map<std::string, std::string>& entry);

    /// The address under which other machines reach this server; empty when none is set.
    static std::string getPrimaryFloatIP();

    /// A value of the group "/system/server"; `fallback` when it is missing or empty.
    static std::string serverValue(const std::string& key, const std::string& fallback = {});
};

namespace NerbCommonUtils {

/// Whether the installation is to run in restricted mode.
bool isLimit();

} // namespace NerbCommonUtils

namespace NerbGlobalUtils {

/// The name of the machine's character set, as iconv knows it.
std::string NerbGetLocalCharset();

/// UTF-8 text in the machine's character set; unchanged when that cannot hold it.
std::string UTF8TOLOC(std::string_view text);

} // namespace NerbGlobalUtils
