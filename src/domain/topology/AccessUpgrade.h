#pragma once

#include <string>

namespace Nerbsm {

/// Before an NE goes from one class "<type>_<sub-type>" to another, asks the product's provider how the commands are
/// renumbered. Every grant of the old class that holds such a command, on whichever object, then becomes a grant of
/// the new class with only the commands that replace it.
///
/// True also when there is no provider or no map; a failure changes nothing. The caller holds both process-wide locks
/// for writing.
bool applyProvidersMap(const std::string& oldClass, const std::string& newClass);

} // namespace Nerbsm
