#pragma once

// For the cipher sources only: OpenSSL's objects with owners, and its bytes as texts.

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Nerb::OpenSsl {

template <auto release>
struct Releaser {
    void operator()(auto* object) const { release(object); }
};

template <class Object, auto release>
using Owned = std::unique_ptr<Object, Releaser<release>>;

inline const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

inline unsigned char* room(std::string& text)
{
    return reinterpret_cast<unsigned char*>(text.data());
}

inline constexpr std::size_t kSivKeyBytes = 64;

/// AES-256-SIV: the tag followed by the cipher text. Empty on failure.
std::string seal(std::string_view key, std::string_view plain);
/// Nothing unless `seal` made this under the same key.
std::optional<std::string> unseal(std::string_view key, std::string_view sealed);

} // namespace Nerb::OpenSsl
