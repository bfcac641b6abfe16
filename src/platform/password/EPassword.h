#pragma once

#include <string>
#include <string_view>

#include "idl/Security.h"
#include "platform/password/IdlBinary.h"

/// Passwords between octet sequences, database columns and the ciphers.
class EPassword {
public:
    // Plain copies: a column may be written through one of them and read through another.
    static std::string getBPassword(const IdlBinary& password) { return {password.begin(), password.end()}; }
    static std::string getBPasswordForTovin(const IdlBinary& password) { return getBPassword(password); }
    static IdlBinary getIPassword(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }
    static IdlBinary getIPassword(const Nerbsm::PasswordString& password) { return getIPassword(bytesOf(password)); }
    static IdlBinary getIPasswordEx(const Nerbsm::PasswordString& password) { return getIPassword(password); }
    /// The view lives as long as the sequence.
    static std::string_view bytesOf(const Nerbsm::PasswordString& password);
    static Nerbsm::PasswordString toPasswordString(std::string_view bytes);

    /// The transfer form of a plain password.
    static Nerbsm::PasswordString aesEncrypt(std::string_view plain);
    /// There is no built-in password: this is the transfer form of the empty one, which matches nothing.
    static Nerbsm::PasswordString getDefaultPassword() { return aesEncrypt(""); }

    /// 0 on success; otherwise `plain` is left empty.
    static int decryptWithRSAPrivateKey(const Nerbsm::PasswordString& cipherText, Nerbsm::PasswordString& plain);

    /// Whether a password in transfer form is the stored one, which may be in one-way or in transfer form.
    /// An empty password, an empty stored form and input that does not decrypt never match.
    static bool checkPassword(const Nerbsm::PasswordString& presented, const IdlBinary& stored);
    /// The same for a plain password.
    static bool checkPlainPassword(std::string_view plain, const IdlBinary& stored);
};
