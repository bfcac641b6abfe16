/*
 * Seals and unseals texts with AES-256-SIV for the ciphers built on it. `start` prepares a context
 * for one direction and `transform` runs the whole text through it; a context serves one text
 * only. Equal keys and texts give equal results, as no nonce goes in.
 */
#include "platform/crypto/OpenSsl.h"

#include <limits>

#include "platform/crypto/Crypto.h"

namespace Nerb::OpenSsl {

namespace {

constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kLongestInput = std::numeric_limits<int>::max();

/// Goes before the text, which also spares the cipher the empty input that it refuses.
constexpr char kVersion = 1;

using Context = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

Context start(std::string_view key, bool encrypting)
{
    // Fetched on the first call and shared by all later ones; the initialization of a local static
    // is thread-safe.
    static const Owned<EVP_CIPHER, EVP_CIPHER_free> kCipher(EVP_CIPHER_fetch(nullptr, "AES-256-SIV", nullptr));
    Context context(EVP_CIPHER_CTX_new());
    if (!context || !kCipher || key.size() != kSivKeyBytes ||
        EVP_CipherInit_ex2(context.get(), kCipher.get(), bytes(key), nullptr, encrypting, nullptr) != 1) {
        return nullptr;
    }
    return context;
}

// SIV needs the whole text in a single update, so it is not split. OpenSSL counts in `int`, hence
// the limit.
bool transform(EVP_CIPHER_CTX* context, std::string_view in, unsigned char* out)
{
    int length = 0;
    return in.size() <= kLongestInput &&
           EVP_CipherUpdate(context, out, &length, bytes(in), static_cast<int>(in.size())) == 1 &&
           EVP_CipherFinal_ex(context, out + length, &length) == 1;
}

} // namespace

std::string seal(std::string_view key, std::string_view plain)
{
    // Filled with the version byte throughout; the text then covers all but the first. "abc"
    // becomes 4 bytes, and 16 + 4 = 20 once sealed.
    Secret versioned(std::string(plain.size() + 1, kVersion));
    plain.copy(versioned.text.data() + 1, plain.size());

    const Context context = start(key, true);
    std::string sealed(kTagBytes + versioned.text.size(), '\0');
    // The tag exists only after the text has been transformed, so it is fetched last, into the
    // room left at the front.
    const bool done = context && transform(context.get(), versioned.text, room(sealed) + kTagBytes) &&
                      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagBytes, sealed.data()) == 1;
    return done ? sealed : "";
}

std::optional<std::string> unseal(std::string_view key, std::string_view sealed)
{
    // Even an empty text seals to 17 bytes, so 16 or fewer cannot be genuine. This also ensures
    // that `front` below has a byte to read.
    if (sealed.size() <= kTagBytes) {
        return std::nullopt;
    }
    std::string tag(sealed.substr(0, kTagBytes));
    Secret versioned(std::string(sealed.size() - kTagBytes, '\0'));

    const Context context = start(key, false);
    // The tag must be set before the text goes in, as decryption starts from it and is checked
    // against it.
    if (!context || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagBytes, tag.data()) != 1 ||
        !transform(context.get(), sealed.substr(kTagBytes), room(versioned.text)) ||
        versioned.text.front() != kVersion) {
        return std::nullopt;
    }
    return versioned.text.substr(1);
}

} // namespace Nerb::OpenSsl
