#pragma once

#include <cstdint>
#include <string>

#include "runtime/records/DomainSO.h"

namespace Nerbsm {

enum class ClassChangeResult : std::int16_t {
    Done = 0, ///< Also when the NE is of that class already.
    UnknownObject = 1,
    BadNewClass = 2, ///< Unknown, or no class of managed objects.
    DatabaseFailure = 3,
    BadOldClass = 4,
};

/// Moves an NE to another class, with the grants whose access has a namesake there. It takes both process-wide locks
/// for writing, and changes all or nothing. Throws SM_DB_ERROR when the grants cannot be read.
ClassChangeResult do_updateNEVersion(const std::string& fdn, const SecurityObjType& newClass, bool rollback);

} // namespace Nerbsm
