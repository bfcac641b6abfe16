#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// Fills the buffer from the cryptographic random source; 0 on success.
int CRYPT_random(unsigned char* bytes, std::size_t count);

inline constexpr int CRYPT_HMAC_SHA256 = 49;

/// Sets `code` to the raw bytes of the keyed digest; 0 on success.
int CRYPT_hmac(int algorithm, std::string_view key, std::string_view data, std::string& code);

class NerbSHA {
public:
    /// SHA-256, as 64 lowercase hexadecimal digits.
    static std::string encrypt(std::string_view text);
};

namespace Nerb {

/// Throws std::runtime_error when the random source fails.
std::string randomBytes(std::size_t count);

/// HMAC-SHA-256, as 64 lowercase hexadecimal digits. Throws std::runtime_error on failure.
std::string hexHmac(std::string_view key, std::string_view data);

/// The time taken depends only on the lengths.
bool equalInConstantTime(std::string_view left, std::string_view right);

/// Two lowercase digits for each byte.
std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view text);

/// Overwrites every character with "*", in a way that the compiler cannot leave out.
void wipe(std::string& text);
void wipe(std::wstring& text);

/// A plain secret, which is wiped on every way out of its scope.
template <class String>
class BasicSecret {
public:
    explicit BasicSecret(String secret = {}) : text(std::move(secret)) {}
    ~BasicSecret() { wipe(text); }
    BasicSecret(const BasicSecret&) = delete;
    BasicSecret& operator=(const BasicSecret&) = delete;

    String text;
};

using Secret = BasicSecret<std::string>;

} // namespace Nerb
