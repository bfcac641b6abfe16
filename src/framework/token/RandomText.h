#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Nerbsm {

/// 16 bytes from the cryptographic random source, as 32 lowercase hexadecimal digits.
/// Throws std::runtime_error when the source fails: nothing weaker may make a token, key or password.
std::string getRandStrWithWENDU();

/// A non-negative number that differs from call to call. It is predictable, so it may number things but not guard them.
std::uint32_t getTimeSeededRand();

/// Two lowercase hexadecimal digits for each byte.
std::string bytesToHexString(const unsigned char* bytes, std::size_t count);

/// Makes the octet sequence a copy of the text's bytes.
template <class OctetSeq>
void stringToOctetSeq(std::string_view text, OctetSeq& out)
{
    out.length(static_cast<std::uint32_t>(text.size()));
    if (!text.empty()) {
        text.copy(reinterpret_cast<char*>(out.get_buffer()), text.size());
    }
}

/// Exactly these bytes as a text, zero bytes included.
inline std::string bytesToString(const unsigned char* bytes, std::size_t count)
{
    return {bytes, bytes + count};
}

} // namespace Nerbsm
