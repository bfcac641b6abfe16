/*
 * Turns the settings groups that match a criterion into AccessRule records. readAccessRules
 * fetches the groups in one query, drops the short ones and has ruleOf sort each remaining group's
 * parameters by name.
 */
#include "access/AccessRule.h"

#include "platform/config/Setting.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"

namespace Nerbsm {
namespace {

constexpr std::size_t kFewestParameters = 3;

AccessRule ruleOf(const SimGroup& group)
{
    AccessRule rule;
    rule.path = group.path;
    for (const auto& [name, value] : group.params) {
        if (name == "SecurityType") {
            rule.securityTypes.push_back(value);
        } else if (name == "ObjectClassName") {
            // A repeated class name overwrites the earlier one, while security types and access
            // names accumulate. Parameters with other names are ignored.
            rule.className = widen(value);
        } else if (name == "AccessName") {
            rule.accessNames.push_back(widen(value));
        }
    }
    return rule;
}

} // namespace

std::optional<std::vector<AccessRule>> readAccessRules(const std::string& criterion, const char* operation,
                                                       const char* ruleKind)
{
    std::vector<SimGroup> groups;
    if (const int code = Setting::instance()->GetInfoByCritia(criterion, groups); code != 0) {
        SM_TRACE(Failure, "%s>>get Static Info Param Error.Path:%s. return error code is: %d", operation, criterion,
                 code);
        return std::nullopt;
    }
    std::vector<AccessRule> rules;
    for (const SimGroup& group : groups) {
        // The count covers parameters of any name, so a rule that passes can still lack a class
        // name or a security type; users of the result have to check for that.
        if (group.params.size() < kFewestParameters) {
            SM_TRACE(Failure, "%s>>get %s Param Number Error.Path:%s. Param Number: %d", operation, ruleKind,
                     group.path, group.params.size());
        } else {
            rules.push_back(ruleOf(group));
        }
    }
    return rules;
}

} // namespace Nerbsm
