#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "idl/Security.h"

namespace Nerbsm {

/// The OID under which the service keeps the object; empty for an unknown application class.
std::string internalOIDOf(const SecurityObject& object);

/// The object's row id; nothing unless exactly one row matches. Throws SM_DB_ERROR, also for an unknown class.
std::optional<std::int32_t> findStoredObject(const SecurityObject& object);

} // namespace Nerbsm
