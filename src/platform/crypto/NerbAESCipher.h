#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The reversible cipher for passwords in transit and for those of NE users: AES-256-SIV under the installation's
/// key, written in Base64. It is authenticated, and deterministic so that caches can be keyed by its output.
class NerbAESCipher {
public:
    /// Not empty even for an empty text; empty only on failure.
    static std::string encrypt(std::string_view plain);
    /// Empty for anything that `encrypt` did not make.
    static std::string decrypt(std::string_view cipherText) { return tryDecrypt(cipherText).value_or(""); }
    /// Tells a failure from an empty text.
    static std::optional<std::string> tryDecrypt(std::string_view cipherText);

    /// The form that is stored, which `NerbAESCipher_i::decryptEx` reads.
    static std::string encryptEx(std::string_view plain) { return encrypt(plain); }

    static std::string convertVct2String(const std::vector<char>& bytes) { return {bytes.begin(), bytes.end()}; }
    static std::vector<char> convertString2Vct(std::string_view text) { return {text.begin(), text.end()}; }
};

class NerbAESCipher_i {
public:
    /// 0 on success; otherwise `plain` is left empty.
    static int decryptEx(std::string_view stored, std::string& plain);
};
