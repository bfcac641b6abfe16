#include "runtime/records/Passwords.h"

#include "platform/crypto/Crypto.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"
#include "platform/password/PasswordHandle.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

namespace {

/// As `convertPWDAlg` would store a password now.
std::string storedFormOfNobody()
{
    if (!SMGlobalInfo::getSupportTovinAgent()) {
        return PasswordHandle::formOfNobody();
    }
    // What checking a transfer form costs does not depend on the key that made it.
    static const std::string transferForm = NerbAESCipher::encrypt(Nerb::toHex(Nerb::randomBytes(16)));
    return transferForm;
}

} // namespace

void checkPasswordOfNobody(const PasswordString& presented)
{
    static_cast<void>(EPassword::checkPassword(presented, EPassword::getIPassword(storedFormOfNobody())));
}

bool checkPassword(const PasswordString& presented, const SMUserInfo& user)
{
    // A remote user whose password is not kept has none.
    if (user.password.empty()) {
        checkPasswordOfNobody(presented);
        return false;
    }
    return EPassword::checkPassword(presented, user.password);
}

bool checkAside(HashedAside& aside, const PasswordString& presented, const SMUserInfo* user)
{
    const Nerb::Secret plain(NerbAESCipher::decrypt(EPassword::bytesOf(presented)));
    const std::string stored =
        user && !user->password.empty() ? EPassword::getBPassword(user->password) : storedFormOfNobody();
    if (plain.text.empty() || !PasswordHandle::isOneWayForm(stored)) {
        return false;
    }
    return aside.check(plain.text, stored);
}

void storeAside(HashedAside& aside, const IdlBinary& password)
{
    const Nerb::Secret plain(NerbAESCipher::decrypt(EPassword::getBPassword(password)));
    if (!SMGlobalInfo::getSupportTovinAgent() && !plain.text.empty()) {
        aside.make(plain.text);
    }
}

bool needsRehash(const SMUserInfo& user)
{
    return !SMGlobalInfo::getSupportTovinAgent() && PasswordHandle::needsRehash(EPassword::getBPassword(user.password));
}

void convertPWDAlg(const std::wstring& userName, const IdlBinary& password, std::int32_t& setTime, IdlBinary& stored)
{
    const std::string cipherText = EPassword::getBPassword(password);
    const Nerb::Secret plain(NerbAESCipher::decrypt(cipherText));
    if (plain.text.empty() && !cipherText.empty()) {
        SM_TRACE(Failure, "convertPWDAlg::throw CORBA::UNKNOWN");
        throw CORBA::UNKNOWN();
    }
    setTime = static_cast<std::int32_t>(Clock::now());
    if (SMGlobalInfo::getSupportTovinAgent() || cipherText.empty()) {
        stored = password;
        return;
    }
    stored = EPassword::getIPassword(PasswordHandle::encrypt(narrow(userName), std::to_string(setTime), plain.text,
                                                             SMGlobalInfo::getPasswordEncrypAlgFlag()));
}

} // namespace Nerbsm
