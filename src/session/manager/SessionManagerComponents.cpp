// The logins, tokens and keys of network elements, maintenance terminals and other components of the platform.

#include <tuple>

#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "session/SMSessionID.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"

namespace Nerbsm {

namespace {

std::wstring nameForNELogin(const UserName& user)
{
    return getUserName(user, !SMGlobalInfo::getUserNameSensitive());
}

[[noreturn]] void failLMTKey(const char* step)
{
    SM_TRACE(Failure, "SessionManagerImpl::do_getLMTOneTimeKey>>%s", step);
    throw SM_BUILD_LMT_ONE_TIME_KEY_FAILED(step);
}

std::string made(std::optional<std::string> part, const char* failure)
{
    if (!part) {
        failLMTKey(failure);
    }
    return std::move(*part);
}

PasswordString sealed(const std::string& part, const PasswordString& publicKey)
{
    const std::string key(begin(publicKey), end(publicKey));
    const std::string cipherText = NerbRSACipher::encryptAESWithPubKey(part, key);
    if (cipherText.empty()) {
        failLMTKey("up LMT one time info failed");
    }
    return toSequence<PasswordString>(cipherText);
}

/// The random value, the digest and the code, for the holder of `publicKey`. A failure stores nothing.
std::tuple<PasswordString, PasswordString, PasswordString> do_getLMTOneTimeKey(const SecurityToken& token,
                                                                               const PasswordString& publicKey)
{
    if (SMToken::isServiceToken(token)) {
        SM_TRACE(Failure, "SessionManagerImpl::do_getLMTOneTimeKey>>Service token can't create LMT one time info");
        throwInvalidToken();
    }
    // The digest is a hash, made before the lock.
    std::optional<std::string> madeDigest = SessionCenter::createDigest(token);
    const WriteGuard guard(ConfigMutex);
    SessionCenter& center = *SessionCenterSingleton::instance();
    const std::string sRan = made(center.createSRan(), "create sRan failed");
    const std::string digest = made(std::move(madeDigest), "create digest failed");
    const std::string authcode = made(SessionCenter::createAuthcode(sRan, digest), "create authcode failed");
    std::tuple parts{sealed(sRan, publicKey), sealed(digest, publicKey), sealed(authcode, publicKey)};

    center.putLMTKey(sRan, {widen(TokenFields(token).userName), digest, authcode, Clock::now()});
    SM_TRACE(Progress, "SessionManagerImpl::do_getLMTOneTimeKey>>create LMT one time info success");
    return parts;
}

} // namespace

SecurityToken* SessionManagerImpl::neLogin(const UserName& user, const PasswordString& password, const char* terminal,
                                           std::int32_t clientType, UserAccount_out account)
{
    return guarded<SM_LOGIN_FAILURE>("SessionManagerImpl::neLogin", [&] {
        const LoginHashes hashed(user, password, false);
        const WriteGuard guard(_loginMutex);
        const std::wstring name = nameForNELogin(user);
        SM_TRACE(Progress, "SessionManagerImpl::do_neLogin>>>%ls use nelogin logining!", name);
        LoginProcess process(user, password, terminal, static_cast<std::int16_t>(clientType), false, false);
        return new SecurityToken(
            do_neLogin(name, process, "SessionManagerImpl::do_neLogin>>>%ls use not exit", account));
    });
}

SecurityToken* SessionManagerImpl::neLoginBySRan(const UserName& user, const std::string& sRan,
                                                 const std::string& authcode, const std::string& terminal,
                                                 UserAccount_out account, CORBA::String_out digest)
{
    const auto login = [&] {
        const WriteGuard guard(_loginMutex);
        const std::wstring name = nameForNELogin(user);
        SM_TRACE(Progress, "SessionManagerImpl::do_neLoginBySRan>>>%ls use neLoginBySRan logining!", name);
        LoginProcess process(user, sRan, authcode, terminal.c_str(), kDefaultClientType, false);
        const SecurityToken token =
            do_neLogin(name, process, "SessionManagerImpl::do_neLoginBySRan>>>%ls user not exit", account);
        digest = process.getDigest().c_str();
        return new SecurityToken(token);
    };
    return guarded<SM_LOGIN_FAILURE>("SessionManagerImpl::neLoginBySRan", login, [](const SM_LOGIN_FAILURE&) {
        SM_TRACE(Failure, "SessionManagerImpl::neLoginBySRan>>login failed");
    });
}

SecurityToken SessionManagerImpl::do_neLogin(const std::wstring& userName, LoginProcess& process,
                                             const char* noPrivateGroup, UserAccount_out account)
{
    try {
        checkPrivateGroup(userName);
    } catch (...) {
        SM_TRACE(Progress, noPrivateGroup, userName);
    }
    SecurityToken token = process.neLogin();
    allocate(account) = getAccountInfo(userName);
    return token;
}

SecurityToken* SessionManagerImpl::assignedLogin(const UserName& user, const PasswordString& password,
                                                 const char* terminal)
{
    return guarded<SM_LOGIN_FAILURE>("SessionManagerImpl::assignedLogin", [&] {
        const LoginHashes hashed(user, password, false);
        const WriteGuard guard(_loginMutex);
        const std::wstring name = getUserName(user, true);
        checkPrivateGroup(name);
        SM_TRACE(Progress, "SessionManagerImpl::do_assignedLogin>>>%ls assignedLogin!", name);
        return new SecurityToken(
            LoginProcess(user, password, terminal, kDefaultClientType, false, false).assignedLogin());
    });
}

void SessionManagerImpl::getLMTOneTimeKey(const SecurityToken& token, const PasswordString& publicKey,
                                          PasswordString_out sRan, PasswordString_out digest,
                                          PasswordString_out authcode)
{
    auto answers = std::tie(allocate(sRan), allocate(digest), allocate(authcode));
    guarded<SM_INVALID_TOKEN, SM_BUILD_LMT_ONE_TIME_KEY_FAILED>(
        "SessionManagerImpl::getLMTOneTimeKey",
        [&] {
            checkToken(token); // before ConfigMutex, since it takes SessionMutex
            answers = do_getLMTOneTimeKey(token, publicKey);
        },
        [](const SM_INVALID_TOKEN&) { SM_TRACE(Failure, "SessionManagerImpl::getLMTOneTimeKey>>invalied token"); },
        [](const SM_BUILD_LMT_ONE_TIME_KEY_FAILED&) {
            SM_TRACE(Failure, "SessionManagerImpl::getLMTOneTimeKey>>create LMT one time info falied");
        });
}

void SessionManagerImpl::getKey(const SecurityToken& token, CORBA::String_out key)
{
    const auto park = [&] {
        checkSMToken(token);
        key = SessionCenterSingleton::instance()->setTokenAndKeyRel(token).c_str();
    };
    guarded<SM_INVALID_TOKEN>("SessionManagerImpl::getKey", park, [](const SM_INVALID_TOKEN&) {
        SM_TRACE(Failure, "SessionManagerImpl::getKey>>invalied token.");
    });
}

std::int16_t SessionManagerImpl::getServiceToken(const std::string&, const std::string&, const char* component,
                                                 SecurityToken_out token)
{
    return guarded<>("SessionManagerImpl::getServiceToken", [&] {
        const WriteGuard guard(SessionMutex);
        return static_cast<std::int16_t>(SMToken::createServiceToken(component, allocate(token)));
    });
}

bool SessionManagerImpl::isServiceToken(const SecurityToken& token)
{
    return guarded<>("SessionManagerImpl::isServiceToken", [&] { return SMToken::isServiceToken(token); });
}

void SessionManagerImpl::getExceptToken(const UserName& user, const char* terminal, std::int16_t clientType,
                                        SecurityToken& token)
{
    const std::wstring name = getUserName(user, true);
    const SMUserInfo record = getSMCacheMgr()->getUserCacheInfoForLogin(name).value_or(SMUserInfo());
    Session session(SMSessionIDSingleton::instance()->getSessionID(), name, {}, {}, terminal ? terminal : "",
                    Clock::now(), SMGlobalInfo::Active, static_cast<UserType>(record.userType), record.userID,
                    clientType, true);
    session.setStatus(SessionStatus::Temporary);
    SessionCenterSingleton::instance()->addSession(session);
    token = session.getToken().toSecurityToken();
}

} // namespace Nerbsm
