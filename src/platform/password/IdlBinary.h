#pragma once

#include <cstdint>
#include <vector>

/// The octets of a password, in its transfer form or its stored form.
using IdlBinary = std::vector<std::uint8_t>;
