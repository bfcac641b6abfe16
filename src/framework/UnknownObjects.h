#pragma once

#include <cstdint>
#include <string>

namespace Nerbsm {

// Each throws its SM_UNKNOWN_ exception, carrying what is known of the one object that was asked for.

[[noreturn]] void throwUnknownUser(std::int32_t id, const std::wstring& name);
[[noreturn]] void throwUnknownGroup(std::int32_t id, const std::wstring& name);
[[noreturn]] void throwUnknownNEUser(std::int32_t id, const std::wstring& name);

} // namespace Nerbsm
