/*
 * Wraps OpenSSL's random source, SHA-256 and HMAC, and adds helpers for hexadecimal text,
 * comparison and wiping. The `CRYPT_` functions report failure by a return code, which
 * `randomBytes` and `hexHmac` turn into an exception so that a failed result cannot be used by
 * mistake. Digests are made as raw bytes and pass through `toHex` last.
 */
#include "platform/crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "platform/crypto/OpenSsl.h"

using Nerb::OpenSsl::bytes;
using Nerb::OpenSsl::room;

int CRYPT_random(unsigned char* bytes, std::size_t count)
{
    return RAND_bytes_ex(nullptr, bytes, count, 0) == 1 ? 0 : -1;
}

int CRYPT_hmac(int algorithm, std::string_view key, std::string_view data, std::string& code)
{
    // OpenSSL writes straight into the string, so it must have its 32 bytes before the call.
    code.assign(SHA256_DIGEST_LENGTH, '\0');
    if (algorithm != CRYPT_HMAC_SHA256 ||
        !HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), room(code), nullptr)) {
        code.clear();
        return -1;
    }
    return 0;
}

std::string NerbSHA::encrypt(std::string_view text)
{
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    if (!SHA256(bytes(text), text.size(), room(digest))) {
        throw std::runtime_error("SHA-256 failed");
    }
    return Nerb::toHex(digest);
}

namespace Nerb {

namespace {

template <class Char>
void overwrite(std::basic_string<Char>& text)
{
    // Writes through a volatile pointer count as visible effects, so they stay even when the text
    // is destroyed right after.
    std::fill_n(static_cast<volatile Char*>(text.data()), text.size(), Char{'*'});
}

} // namespace

std::string randomBytes(std::size_t count)
{
    std::string random(count, '\0');
    if (CRYPT_random(room(random), count) != 0) {
        throw std::runtime_error("the random source failed");
    }
    return random;
}

std::string hexHmac(std::string_view key, std::string_view data)
{
    std::string code;
    if (CRYPT_hmac(CRYPT_HMAC_SHA256, key, data, code) != 0) {
        throw std::runtime_error("HMAC-SHA-256 failed");
    }
    return toHex(code);
}

bool equalInConstantTime(std::string_view left, std::string_view right)
{
    if (left.size() != right.size()) {
        return false;
    }
    // Every token check comes here, and OpenSSL compares 16 bytes in one step but other lengths byte by byte.
    constexpr std::size_t kBlock = 16;
    int difference = 0;
    for (std::size_t at = 0; at < left.size(); at += kBlock) {
        // Differences are gathered with OR instead of ending the loop, so the place of a mismatch
        // does not show in the time. A text of 40 bytes is compared as 16, 16 and 8; `std::min`
        // keeps the last step inside the text.
        difference |= CRYPTO_memcmp(&left[at], &right[at], std::min(kBlock, left.size() - at));
    }
    return difference == 0;
}

std::string toHex(std::string_view bytes)
{
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    // Unsigned, since a negative `char` would give a wrong index. Byte 0xAB is 171: 171 / 16 = 10
    // gives "a" and 171 % 16 = 11 gives "b".
    for (const unsigned char byte : bytes) {
        text += kDigits[byte / kDigits.size()];
        text += kDigits[byte % kDigits.size()];
    }
    return text;
}

std::optional<std::string> fromHex(std::string_view text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string decoded(text.size() / 2, '\0');
    for (std::size_t index = 0; index < decoded.size(); ++index) {
        const char* pair = &text[2 * index];
        // Both characters must be used up: "4g" stops after the "4" and is refused. Capital digits
        // are accepted, though `toHex` writes none.
        if (std::from_chars(pair, pair + 2, room(decoded)[index], 16).ptr != pair + 2) {
            return std::nullopt;
        }
    }
    return decoded;
}

void wipe(std::string& text)
{
    overwrite(text);
}

void wipe(std::wstring& text)
{
    overwrite(text);
}

} // namespace Nerb
