#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Nerb {

/// Nothing when a character set is unknown, the text is not in `from`, or `to` lacks one of its characters.
std::optional<std::string> convertCharset(std::string_view text, const std::string& from, const std::string& to);

} // namespace Nerb
