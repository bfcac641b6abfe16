#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/ConfigAdapter.h"

/// One group of settings; its values are in file order, and a name may repeat.
struct SimGroup {
    std::string path;
    ConfigAdapter::Params params;
};

/// The settings service, kept in the parameter file etc/conf/settings.xml and always read as that is now. A path such
/// as "/nerb/security/common/user" is a group's path followed by a key. Every call answers 0 or an error code, leaves
/// its output as it is when it fails, and may come from any thread.
class Setting {
public:
    static Setting* instance();
    static std::filesystem::path file();

    int getParamValue(std::string_view path, std::string& value) const;
    /// Fails unless the value is a decimal number.
    int getParamValue(std::string_view path, std::int32_t& value) const;

    int getGroupParams(std::string_view group, std::map<std::string, std::string>& values) const;

    /// The groups whose path matches the quoted pattern of a criterion such as "name like '/nerb/%/rules/%'", in which
    /// "%" stands for any text. The criterion is never run. No match is no failure.
    int GetInfoByCritia(std::string_view criterion, std::vector<SimGroup>& groups) const;

    /// Stores a value, atomically and durably.
    int setParam(std::string_view path, const std::string& value);

private:
    std::mutex m_writing;
};
