/*
 * Encrypts and decrypts with RSA-OAEP, for the server's own key and for keys handed in as PEM.
 * `readKey` yields null for an unfit key, and `publicPemOf`, `oaep` and `decipher` turn null into
 * an empty result, so failures can be checked once at the end. Longer data travels in two pieces,
 * a wrapped one-time key and then the data sealed under it; both directions must agree on that
 * layout.
 */
#include "platform/crypto/NerbRSACipher.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "platform/crypto/Keys.h"
#include "platform/crypto/OpenSsl.h"
#include "platform/log/Trace.h"

namespace {

using namespace Nerb::OpenSsl;

using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Buffer = Owned<BIO, BIO_free>;

constexpr int kFewestBits = 2048;
constexpr std::size_t kLongestPem = 1 << 16;

// Without a callback OpenSSL would ask for the passphrase on the terminal and wait; -1 makes a
// protected key fail instead.
int noPassphrase(char*, int, int, void*)
{
    return -1;
}

// `read` is the PEM reader for public or for private keys, which share one signature. The size
// limit also keeps the cast to `int` exact.
Key readKey(std::string_view pem, decltype(PEM_read_bio_PUBKEY) read)
{
    if (pem.empty() || pem.size() > kLongestPem) {
        return nullptr;
    }
    const Buffer buffer(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(buffer ? read(buffer.get(), nullptr, noPassphrase, nullptr) : nullptr);
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_get_bits(key.get()) < kFewestBits) {
        return nullptr;
    }
    return key;
}

/// Empty on failure.
std::string writtenBy(const auto& write)
{
    const Buffer buffer(BIO_new(BIO_s_secmem()));
    if (!buffer || write(buffer.get()) != 1) {
        return "";
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(buffer.get(), &data);
    // The text is copied out before `buffer` frees the memory that `data` points into.
    return {data, data + length};
}

std::string publicPemOf(const Key& key)
{
    return key ? writtenBy([&](BIO* out) { return PEM_write_bio_PUBKEY(out, key.get()); }) : "";
}

// A key file that cannot be read or written ends as a null key. The std::logic_error of
// `Keys::current` is not caught and reaches the caller.
Key serverKey()
try {
    return readKey(Nerb::Keys::current().rsaKey(), PEM_read_bio_PrivateKey);
} catch (const std::runtime_error& failure) {
    SM_TRACE(Failure, "NerbRSACipher>>no private key: %s", failure.what());
    return nullptr;
}

/// One step of RSA-OAEP with SHA-256, in either direction.
std::optional<std::string> oaep(const Key& key, std::string_view in, decltype(EVP_PKEY_encrypt_init) start,
                                decltype(EVP_PKEY_encrypt) step)
{
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(key ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr);
    if (!context || start(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1) {
        return std::nullopt;
    }
    // The key size is the most that either direction writes, 256 bytes for 2048 bits. The step
    // then sets `length` to what it really wrote, which is less when decrypting.
    std::size_t length = EVP_PKEY_get_size(key.get());
    std::string out(length, '\0');
    // An empty view may hold a null pointer, so an empty literal takes its place.
    if (step(context.get(), room(out), &length, bytes(in.empty() ? "" : in), in.size()) != 1) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::optional<std::string> decipher(const Key& key, std::string_view cipherText)
{
    return oaep(key, cipherText, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt);
}

} // namespace

int NerbRSACipher::getRSAPublicKey(std::string& key)
{
    key = publicPemOf(serverKey());
    return key.empty() ? 1 : 0;
}

std::optional<std::string> NerbRSACipher::decryptWithPrivateKey(std::string_view cipherText)
{
    return decipher(serverKey(), cipherText);
}

std::string NerbRSACipher::encryptAESWithPubKey(std::string_view data, std::string_view publicKey)
{
    const Nerb::Secret oneTimeKey(Nerb::randomBytes(kSivKeyBytes));
    const std::string wrappedKey = encryptWithPubKey(oneTimeKey.text, publicKey);
    const std::string sealed = seal(oneTimeKey.text, data);
    // The wrapped key is as long as the RSA key, and sealing adds 17 bytes: 100 bytes under a
    // 2048-bit key become 256 + 117 = 373.
    return wrappedKey.empty() || sealed.empty() ? "" : wrappedKey + sealed;
}

NerbRSACipher::KeyPair NerbRSACipher::generateKeyPair(unsigned bits)
{
    const Key key(EVP_RSA_gen(bits));
    KeyPair pair{publicPemOf(key)};
    if (key) {
        // Written without a passphrase, since `readKey` refuses a key that needs one.
        pair.privateKey = writtenBy(
            [&](BIO* out) { return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    }
    if (pair.publicKey.empty() || pair.privateKey.empty()) {
        throw std::runtime_error("cannot generate an RSA key");
    }
    return pair;
}

std::string NerbRSACipher::encryptWithPubKey(std::string_view plain, std::string_view publicKey)
{
    // OAEP with SHA-256 takes 2 * 32 + 2 = 66 bytes of each block, so a 2048-bit key holds at most
    // 256 - 66 = 190 bytes of text. A longer one gives an empty result.
    return oaep(readKey(publicKey, PEM_read_bio_PUBKEY), plain, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt).value_or("");
}

std::optional<std::string> NerbRSACipher::decryptAESWithPrivateKey(std::string_view cipherText,
                                                                   std::string_view privateKey)
{
    const Key key = readKey(privateKey, PEM_read_bio_PrivateKey);
    // The size of the private key tells where the wrapped key ends. If the key is null or the
    // unwrapping fails, the one-time key is empty, and `unseal` refuses it because it is not 64
    // bytes long.
    const std::string_view wrappedKey = cipherText.substr(0, key ? EVP_PKEY_get_size(key.get()) : 0);
    const Nerb::Secret oneTimeKey(decipher(key, wrappedKey).value_or(""));
    return unseal(oneTimeKey.text, cipherText.substr(wrappedKey.size()));
}
