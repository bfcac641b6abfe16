#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/crypto/Crypto.h"

namespace Nerb {

/// The secret keys of an installation, from etc/security/keys. The ciphers use them while this object lives; create
/// and destroy it while no cipher runs.
class Keys {
public:
    /// Draws the keys of a new installation into a file of mode 0600. Throws std::runtime_error on failure, and when
    /// the installation has keys already.
    static void create(const std::filesystem::path& root);

    /// Throws std::logic_error while no keys are loaded.
    static const Keys& current();

    /// Throws std::runtime_error when the file is missing or damaged.
    explicit Keys(const std::filesystem::path& root);
    ~Keys();

    const std::string& cipherKey() const { return m_cipher.text; }
    const std::string& sessionTokenKey() const { return m_sessionToken.text; }
    const std::string& serviceTokenKey() const { return m_serviceToken.text; }

    /// The private RSA key, as PEM. Drawing one is slow, so the first call does it and stores it in
    /// etc/security/rsa.pem. Throws std::runtime_error on failure.
    const std::string& rsaKey() const;

private:
    std::filesystem::path m_root;
    Secret m_cipher;
    Secret m_sessionToken;
    Secret m_serviceToken;
    mutable std::mutex m_rsaMutex;
    mutable Secret m_rsa;
};

} // namespace Nerb
