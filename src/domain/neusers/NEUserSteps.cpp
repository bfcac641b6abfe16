#include "domain/neusers/NEUserSteps.h"

#include <cstring>

#include "domain/topology/SMEAMManager.h"
#include "framework/audit/AuditText.h"
#include "framework/audit/SMAuditObject.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"
#include "runtime/SMExternalAPI.h"
#include "runtime/Sequences.h"
#include "runtime/records/ENEUser.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

namespace {

void maskPasswordString(PasswordString& password)
{
    if (password.length() != 0) {
        ::explicit_bzero(password.get_buffer(), password.length());
    }
}

bool keepsOneWayForm()
{
    return SMGlobalInfo::getConfValue("NEUserAlg") == "1";
}

std::string plainOf(const ReceivedPassword& received)
{
    return {begin(received.octets()), end(received.octets())};
}

} // namespace

ReceivedPassword::ReceivedPassword(const PasswordString& encrypted)
{
    if (EPassword::decryptWithRSAPrivateKey(encrypted, m_plain) != 0) {
        throw BAD_PARAM();
    }
}

ReceivedPassword::~ReceivedPassword()
{
    maskPasswordString(m_plain);
}

KeptPassword::KeptPassword(const NEUser& user, const char* caller)
{
    constexpr short kOneWayAlgorithm = 4;

    const ReceivedPassword received(user.password);
    m_kept.text = plainOf(received);
    if (keepsOneWayForm()) {
        SM_TRACE(Progress, "DomainManagerImpl::%s>>Use one direction encryption.", caller);
        const Nerb::Secret plain(m_kept.text);
        Nerb::wipe(m_kept.text);
        const std::string name = narrow(user.name.in());
        m_kept.text = PasswordHandle::encrypt(name, name, plain.text, kOneWayAlgorithm);
    }
    std::vector<char> enciphered;
    if (SMExternalAPI::encryptPasswordEx(m_kept.text, enciphered) != 0) {
        SM_TRACE(Warning, "DomainManagerImpl::%s>>Maybe Error Encrypt String", caller);
        throw SM_MIT_ERROR();
    }
    m_stored = NerbAESCipher::convertVct2String(enciphered);
}

void keepAside(HashedAside& aside, const NEUserSeq& users)
{
    for (CORBA::ULong i = 0; i < users.length() && keepsOneWayForm(); ++i) {
        try {
            const Nerb::Secret plain(plainOf(ReceivedPassword(users[i].password)));
            aside.make(plain.text);
        } catch (const BAD_PARAM&) {
            // `KeptPassword` refuses it under the locks.
        }
    }
}

std::wstring KeptPassword::cachedName(const NEUser& account) const
{
    NEUser withPassword = account;
    withPassword.password = toSequence<PasswordString>(m_kept.text);
    std::wstring name = getNEUserName(withPassword, false);
    maskPasswordString(withPassword.password);
    return name;
}

bool isKnownNEUser(const NEUser& user)
{
    return getNEUserName(user, true) != ENEUser::getNEUserName(user);
}

std::vector<std::wstring> namesakesOf(const NEUser& user)
{
    std::vector<std::wstring> names = getNEUserNamesOfNE(user.ne.oid.in());
    std::erase_if(names, [&](const std::wstring& name) {
        return std::wstring_view(user.name.in()) != getNEUserStruct(name).name.in();
    });
    return names;
}

void auditNEUser(SMAuditObject& audit, std::wstring_view name, std::wstring_view neLabel)
{
    audit.addInfo().setMainDes(logItem(LogResult::NEUser, name) + labelled(LogResult::NE, neLabel));
}

void auditNEUsers(SMAuditObject& audit, const NEUserSeq& users)
{
    if (users.length() != 1) {
        audit.setList(users.length());
        return;
    }
    EAMNE ne;
    SMEAMManagerSingleton::instance()->getNEInfo(users[0].ne.oid.in(), ne);
    auditNEUser(audit, users[0].name.in(), widen(ne.label));
}

} // namespace Nerbsm
