#include "platform/password/EPassword.h"

#include "platform/crypto/Crypto.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/password/PasswordHandle.h"

using Nerbsm::PasswordString;

std::string_view EPassword::bytesOf(const PasswordString& password)
{
    if (password.length() == 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(password.get_buffer()), password.length()};
}

PasswordString EPassword::toPasswordString(std::string_view bytes)
{
    PasswordString password;
    password.length(static_cast<CORBA::ULong>(bytes.size()));
    if (!bytes.empty()) {
        bytes.copy(reinterpret_cast<char*>(password.get_buffer()), bytes.size());
    }
    return password;
}

PasswordString EPassword::aesEncrypt(std::string_view plain)
{
    return toPasswordString(NerbAESCipher::encrypt(plain));
}

int EPassword::decryptWithRSAPrivateKey(const PasswordString& cipherText, PasswordString& plain)
{
    std::optional<std::string> decrypted = NerbRSACipher::decryptWithPrivateKey(bytesOf(cipherText));
    plain.length(decrypted ? static_cast<CORBA::ULong>(decrypted->size()) : 0);
    if (!decrypted) {
        return 1;
    }
    std::copy(decrypted->begin(), decrypted->end(), plain.get_buffer());
    Nerb::wipe(*decrypted);
    return 0;
}

bool EPassword::checkPassword(const PasswordString& presented, const IdlBinary& stored)
{
    return checkPlainPassword(Nerb::Secret(NerbAESCipher::decrypt(bytesOf(presented))).text, stored);
}

bool EPassword::checkPlainPassword(std::string_view plain, const IdlBinary& stored)
{
    if (plain.empty() || stored.empty()) {
        return false;
    }
    const std::string form = getBPassword(stored);
    if (PasswordHandle::isOneWayForm(form)) {
        return PasswordHandle::matches(plain, form);
    }
    return Nerb::equalInConstantTime(NerbAESCipher::encrypt(plain), form);
}
