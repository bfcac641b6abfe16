#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Secrets between a client and the server, each under the receiver's public key. Keys are PEM texts.
class NerbRSACipher {
public:
    // The server's half.

    /// 0 on success; otherwise `key` is left empty.
    static int getRSAPublicKey(std::string& key);
    /// Reads what `encryptWithPubKey` made for the server; nothing when that fails.
    static std::optional<std::string> decryptWithPrivateKey(std::string_view cipherText);
    /// Data of any length for a client: a fresh AES key under the client's key, then the data under that.
    /// Empty when `publicKey` is no RSA key of at least 2048 bits.
    static std::string encryptAESWithPubKey(std::string_view data, std::string_view publicKey);

    // The client's half.

    struct KeyPair {
        std::string publicKey;
        std::string privateKey;
    };

    /// Throws std::runtime_error on failure.
    static KeyPair generateKeyPair(unsigned bits = 2048);
    /// RSA-OAEP, for a text as short as a password. Empty on failure.
    static std::string encryptWithPubKey(std::string_view plain, std::string_view publicKey);
    static std::optional<std::string> decryptAESWithPrivateKey(std::string_view cipherText,
                                                               std::string_view privateKey);
};
