// Instruments: platform/crypto/Crypto.cpp platform/crypto/NerbAESCipher.cpp platform/password/PasswordHandle.cpp
// Instruments: platform/crypto/NerbRSACipher.cpp

#include "Fuzz.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/password/PasswordHandle.h"

void fuzz(std::string_view input)
{
    // The keys are new, but the fuzzer learns the cipher texts that this process makes. Whatever opens is the one
    // cipher text of what it holds.
    if (const auto plain = NerbAESCipher::tryDecrypt(input)) {
        REQUIRE(NerbAESCipher::encrypt(*plain) == input);
    }

    std::string cipherText = NerbAESCipher::encrypt(input);
    REQUIRE(NerbAESCipher::tryDecrypt(cipherText) == input);
    if (!input.empty()) {
        char& changed = cipherText[cipherText.size() - 1 - input.size() % cipherText.size()];
        const char original = std::exchange(changed, input.front());
        REQUIRE(changed == original || !NerbAESCipher::tryDecrypt(cipherText));
    }

    // The public key that a client sends, and what a client enciphered for the server. Only a text of the size of the
    // server's key can open, and the key is read for each try, which is slow.
    NerbRSACipher::encryptAESWithPubKey("secret", input);
    constexpr std::size_t kServerKeyBytes = 256;
    if (input.size() == kServerKeyBytes) {
        REQUIRE(!NerbRSACipher::decryptWithPrivateKey(input));
    }

    // A password that is too long is never hashed, which leaves the reading of the stored form.
    REQUIRE(!PasswordHandle::matches(std::string(PasswordHandle::kLongestPassword + 1, 'x'), input));
}
