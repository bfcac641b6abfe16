#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Nerbsm {

/// Every policy's value as it would be after a change. A missing policy reads as 0.
using PolicyValues = std::map<std::string, std::int16_t>;

/// Whether each password policy is in its range and agrees with the others. Traces the number of a broken rule.
bool checkPwdPolicy(const PolicyValues& values);
/// The same for the account policies.
bool checkAccPolicy(const PolicyValues& values);

} // namespace Nerbsm
