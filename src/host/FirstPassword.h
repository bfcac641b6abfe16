#pragma once

#include <string_view>

namespace Nerb {

/// Refuses a first password of the super user that the installed password policy would refuse, by the check that a
/// change of his password passes. The policy and the dictionaries are read from the installer's data files; nothing
/// is written.
///
/// Throws std::runtime_error, saying in words what the broken rule asks.
void checkFirstPassword(std::string_view password);

} // namespace Nerb
