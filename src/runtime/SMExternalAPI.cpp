#include "runtime/SMExternalAPI.h"

#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"

namespace Nerbsm {
namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

int store(const std::string& enciphered, std::vector<char>& cipherText)
{
    cipherText = NerbAESCipher::convertString2Vct(enciphered);
    return cipherText.empty() ? kFailed : kDone;
}

} // namespace

int SMExternalAPI::encryptPassword(const std::string& plain, std::vector<char>& cipherText)
{
    SM_TRACE(Progress, "SMExternalAPI::encryptPassword>>encrypt strOriPwd");
    return store(NerbAESCipher::encrypt(plain), cipherText);
}

int SMExternalAPI::encryptPasswordEx(const std::string& plain, std::vector<char>& cipherText)
{
    SM_TRACE(Progress, "SMExternalAPI::encryptPasswordEx>>encrypt strOriPwd");
    return store(NerbAESCipher::encryptEx(plain), cipherText);
}

int SMExternalAPI::decryptPassword(std::string& plain, const std::vector<char>& cipherText)
{
    SM_TRACE(Progress, "SMExternalAPI::decryptPassword>>decrypt vecEnPwd");
    auto deciphered = NerbAESCipher::tryDecrypt(NerbAESCipher::convertVct2String(cipherText));
    plain.clear();
    if (!deciphered) {
        return kFailed;
    }
    plain.swap(*deciphered);
    return kDone;
}

int SMExternalAPI::decryptPasswordEx(std::string& plain, const std::vector<char>& cipherText)
{
    SM_TRACE(Progress, "SMExternalAPI::decryptPasswordEx>>decrypt vecEnPwd");
    if (const int code = NerbAESCipher_i::decryptEx(NerbAESCipher::convertVct2String(cipherText), plain)) {
        SM_TRACE(Failure, "SMExternalAPI::downPaEx>>rtCode:%d.", code);
        return kFailed;
    }
    return kDone;
}

} // namespace Nerbsm
