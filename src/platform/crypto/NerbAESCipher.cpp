/*
 * Turns a text into the Base64 form of a sealed block and back, under the cipher key of the loaded
 * `Keys`. The encryption and the check of authenticity lie in `seal` and `unseal`; added here are
 * the size limits and a strict reading of Base64.
 */
#include "platform/crypto/NerbAESCipher.h"

#include "platform/crypto/Keys.h"
#include "platform/crypto/OpenSsl.h"

namespace {

using namespace Nerb::OpenSsl;

constexpr std::size_t kLongestText = 1 << 20;

std::string toBase64(std::string_view data)
{
    // Every 3 bytes begun take 4 characters, and `EVP_EncodeBlock` adds a NUL that the resize cuts
    // off: 17 bytes need 24 + 1.
    std::string text((data.size() + 2) / 3 * 4 + 1, '\0');
    text.resize(EVP_EncodeBlock(room(text), bytes(data), static_cast<int>(data.size())));
    return text;
}

/// Takes only what `toBase64` writes, so that one secret has one cipher text.
std::optional<std::string> fromBase64(std::string_view text)
{
    std::string data(text.size(), '\0');
    const int padded = EVP_DecodeBlock(room(data), bytes(text), static_cast<int>(text.size()));
    const int padding = text.ends_with("==") ? 2 : text.ends_with('=');
    // The decoder counts padding as bytes and answers -1 for bad input, which is refused here. 24
    // characters with one "=" decode to 18, and 18 - 1 = 17 remain.
    if (padded < padding) {
        return std::nullopt;
    }
    data.resize(padded - padding);
    return toBase64(data) == text ? std::optional(data) : std::nullopt;
}

} // namespace

std::string NerbAESCipher::encrypt(std::string_view plain)
{
    return plain.size() <= kLongestText ? toBase64(seal(Nerb::Keys::current().cipherKey(), plain)) : "";
}

std::optional<std::string> NerbAESCipher::tryDecrypt(std::string_view cipherText)
{
    if (cipherText.empty() || cipherText.size() > 2 * kLongestText) {
        return std::nullopt;
    }
    const std::optional<std::string> sealed = fromBase64(cipherText);
    return sealed ? unseal(Nerb::Keys::current().cipherKey(), *sealed) : std::nullopt;
}

int NerbAESCipher_i::decryptEx(std::string_view stored, std::string& plain)
{
    std::optional<std::string> decrypted = NerbAESCipher::tryDecrypt(stored);
    plain = decrypted ? std::move(*decrypted) : "";
    // Moving the text out leaves the optional engaged, so this still tells success from failure.
    return decrypted ? 0 : 1;
}
