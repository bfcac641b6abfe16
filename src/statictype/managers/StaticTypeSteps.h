#pragma once

// How the static-type manager applies a request. The caller holds `AccessMutex` for writing and has a transaction open.

#include <vector>

#include "idl/Security.h"
#include "statictype/StaticType.h"

namespace Nerbsm::StaticTypeSteps {

enum class OperationType {
    CreateClass,
    DeleteClass,
    RegisterAccess,
    DeregisterAccess,
    RegisterOperation,
    DeregisterOperation,
    SetAccess,
    SetAuditCategory,
};

/// The request with only the names that the change uses, trimmed and checked.
std::vector<StaticType> constructList(OperationType change, const StaticTypeSeq& request);

/// Applies one element to the database, and to every cache but that of the static types.
void updateStaticInfo(OperationType change, const StaticType& type);

} // namespace Nerbsm::StaticTypeSteps
