#pragma once

#include <string>

#include "idl/Security.h"

namespace Nerbsm {

/// The audit text of a change of policies: a line with the new and the old value for each one that differs, under a
/// password and an account heading. A policy that `newPolicies` lacks counts as unchanged.
std::wstring buildPolicyChangeDesc(const PolicyPairSeq& newPolicies, const PolicyPairSeq& oldPolicies);

} // namespace Nerbsm
