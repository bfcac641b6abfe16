#pragma once

#include <cstdint>

/// What the registration and withdrawal of objects answer.
namespace Nerbsm::SOResult {

inline constexpr std::int32_t kDone = 0;

// For one record.
inline constexpr std::int32_t kUnknownObject = 15;
inline constexpr std::int32_t kObjectExists = 45;
inline constexpr std::int32_t kUnknownClass = 60;

// For the whole request.
inline constexpr std::int32_t kSomeDone = 96;
inline constexpr std::int32_t kNoneDone = 97;

} // namespace Nerbsm::SOResult
