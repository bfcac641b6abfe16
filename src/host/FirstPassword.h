#pragma once

#include <filesystem>
#include <string_view>

namespace Nerb {

/// Refuses a first password of the super user that the installed password policy would refuse, by the check that a
/// change of his password passes. The policy and the dictionaries are read from the installation's data files in
/// `data`; nothing is written.
///
/// Throws std::runtime_error, naming the policy as a refused change does.
void checkFirstPassword(const std::filesystem::path& data, std::string_view password);

} // namespace Nerb
