// Reading accounts on network elements, with their passwords enciphered for the way to the client.

#include "db/engine/SMDBEngine.h"
#include "domain/DomainManagerImpl.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/token/SMToken.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/records/ENEUser.h"
#include "statictype/SecurityObjectCache.h"

namespace Nerbsm {

namespace {

constexpr std::int32_t kAnyUser = 0;

/// Rows of tbl_SMNEUser, whose deciphered passwords are wiped with this object.
class StoredNEUsers {
public:
    StoredNEUsers(std::int32_t userID, const char* caller)
    {
        if (SMDBEngine::GetAllNEUsers(m_rows, userID) != STATUS_OK) {
            SM_TRACE(Failure,
                     "DomainManagerImpl::%s>>database err when query all NE user from database, throw SM_MIT_ERROR",
                     caller);
            throw SM_MIT_ERROR();
        }
    }

    ~StoredNEUsers()
    {
        for (SMNEUserInfo& row : m_rows) {
            Nerb::wipe(row.password);
        }
    }

    const std::vector<SMNEUserInfo>& rows() const { return m_rows; }

private:
    std::vector<SMNEUserInfo> m_rows;
};

/// The ciphers report a failure, such as a key that is none, by an empty text.
NEUser recordOf(const SMNEUserInfo& row, const std::string& encipheredPassword)
{
    if (encipheredPassword.empty()) {
        SM_TRACE(Failure, "DomainManagerImpl>>the password of NE user %d could not be enciphered", row.neUserID);
        throw CORBA::UNKNOWN();
    }
    return {row.neUserID,           {SO_MO, row.neClass.c_str(), 0, row.neOID.c_str()}, narrow(row.name).c_str(),
            row.neUserName.c_str(), toSequence<PasswordString>(encipheredPassword),     row.description.c_str()};
}

std::set<std::string> knownObjects(const stringSeq& oids)
{
    std::set<std::string> known;
    for (const std::string& oid : toVector(oids)) {
        if (!SecurityObjectCacheSingleton::instance()->findClassOf(oid)) {
            throw SM_UNKNOWN_SECURITY_OBJECT();
        }
        known.insert(oid);
    }
    return known;
}

} // namespace

NEUserSeq* DomainManagerImpl::queryNEUser(const SecurityToken& token) const
{
    return guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SYSTEM_CONFIG_ERROR, SM_MIT_ERROR>(
        "DomainManagerImpl::queryNEUser", [&] {
            checkSMToken(token);
            checkSMAccess(token, L"queryNEUser");
            const ReadGuard guard(ConfigMutex);
            const StoredNEUsers stored(kAnyUser, "do_queryNEUser");
            return new NEUserSeq(toSequence<NEUserSeq>(stored.rows(), [](const SMNEUserInfo& row) {
                return recordOf(row, NerbAESCipher::encrypt(row.password));
            }));
        });
}

NEUserSeq* DomainManagerImpl::searchNEUser(const SecurityToken& token, std::int32_t userID, const stringSeq& oids,
                                           const PasswordString& publicKey) const
{
    if (publicKey.length() == 0) {
        SM_TRACE(Failure, "DomainManagerImpl::searchNEUser>>key len is 0, throw SystemException");
        throw CORBA::UNKNOWN();
    }
    checkSMToken(token);
    if (TokenFields(token).userID != userID) {
        const ReadGuard guard(AccessMutex);
        checkSMManageAccess(token, MO_USER, userID);
    }
    const StoredNEUsers stored(userID, "searchNEUser");
    const std::set<std::string> wanted = knownObjects(oids);
    const std::string key(begin(publicKey), end(publicKey));

    auto found = std::make_unique<NEUserSeq>();
    for (const SMNEUserInfo& row : stored.rows()) {
        if (wanted.contains(row.neOID)) {
            append(*found, recordOf(row, NerbRSACipher::encryptAESWithPubKey(row.password, key)));
        }
    }
    return found.release();
}

NEUserTypeInfoSeq* DomainManagerImpl::queryNEUserType(const SecurityToken& token) const
{
    return guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SYSTEM_CONFIG_ERROR>(
        "DomainManagerImpl::queryNEUserType ", [&] {
            checkSMToken(token);
            const ReadGuard guard(ConfigMutex);
            const auto types = ENEUser::getNEUserTypeInfo();
            if (types.empty()) {
                SM_TRACE(Failure,
                         "DomainManagerImpl::queryNEUserType>>failure to get local info of ne user type, "
                         "throw SYSTEM_CONFIG_ERROR");
                throw SYSTEM_CONFIG_ERROR();
            }
            return new NEUserTypeInfoSeq(toSequence<NEUserTypeInfoSeq>(types, [](const auto& type) {
                return NEUserTypeInfo{type.first.c_str(), type.second.c_str()};
            }));
        });
}

void DomainManagerImpl::queryNEUserPolicy(const SecurityToken& token, bool& allowMultiNEUserOnNE,
                                          bool& allowMultiNEUserToUser) const
{
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SYSTEM_CONFIG_ERROR>(
        "DomainManagerImpl::queryNEUserPolicy", [&] {
            checkSMToken(token);
            const ReadGuard guard(ConfigMutex);
            bool onNE = false;
            bool toUser = false;
            if (ENEUser::getNEUserPolicy(onNE, toUser) != 0) {
                SM_TRACE(Failure, "DomainManagerImpl::queryNEUserPolicy>>failure to get policy setting of ne user");
                throw SYSTEM_CONFIG_ERROR();
            }
            allowMultiNEUserOnNE = onNE;
            allowMultiNEUserToUser = toUser;
        });
}

std::int16_t DomainManagerImpl::getRSAPublicKey(PasswordString_out key) const
{
    std::string text;
    const int result = NerbRSACipher::getRSAPublicKey(text);
    if (result != 0) {
        SM_TRACE(Failure, "DomainManagerImpl::getRSAPublicKey>>NerbRSACipher::getRSAPublicKey ERROR, ret value is %d",
                 result);
    }
    allocate(key) = toSequence<PasswordString>(text);
    return static_cast<std::int16_t>(result);
}

} // namespace Nerbsm
