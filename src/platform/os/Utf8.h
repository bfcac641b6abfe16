#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Nerb {

/// Wide text as UTF-8. Never fails: a value that is no character becomes U+FFFD.
std::string narrow(std::wstring_view text);

/// UTF-8 as wide text, whatever the locale. Never fails: each bad byte becomes U+FFFD.
std::wstring widen(std::string_view text);

/// The longest start of `text` that fits into `bytes` without splitting a character.
std::string_view cutUtf8(std::string_view text, std::size_t bytes);

} // namespace Nerb

namespace Nerbsm {
using Nerb::narrow;
using Nerb::widen;
} // namespace Nerbsm
