#pragma once

#include <string>
#include <vector>

namespace Nerbsm {

/// The platform's reversible cipher for passwords. Each call replaces its output and answers 0, or 1 with an empty
/// output when it failed. The "Ex" pair is the form in which NE users' passwords are stored.
class SMExternalAPI {
public:
    static int encryptPassword(const std::string& plain, std::vector<char>& cipherText);
    static int encryptPasswordEx(const std::string& plain, std::vector<char>& cipherText);
    static int decryptPassword(std::string& plain, const std::vector<char>& cipherText);
    static int decryptPasswordEx(std::string& plain, const std::vector<char>& cipherText);
};

} // namespace Nerbsm
