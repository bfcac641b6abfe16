#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Nerbsm {

/// A settings group that names accesses of one class: an automatic grant, or an entry of the allow list.
struct AccessRule {
    std::string path;
    std::vector<std::string> securityTypes; ///< in the order given
    std::wstring className;
    std::vector<std::wstring> accessNames; ///< in the order given
};

/// The rules among the settings groups that match `criterion`; nothing when the settings cannot be read. A group with
/// too few parameters is left out. `operation` and `ruleKind` are for the trace.
std::optional<std::vector<AccessRule>> readAccessRules(const std::string& criterion, const char* operation,
                                                       const char* ruleKind);

} // namespace Nerbsm
