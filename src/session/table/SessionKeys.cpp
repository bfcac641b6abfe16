/*
 * Holds three kinds of login data in memory: tokens parked under one-time keys, challenge entries
 * found by their sRan, and authentication ids by session id. Each map has its own mutex, and no
 * method here holds two of them at once. The first two kinds are consumed by a successful lookup,
 * and leftovers go when the timeout methods are called. Authentication ids have no timeout and
 * stay until removed by session id. The results of createSRan, createDigest and createAuthcode are
 * what a challenge entry is built from, so they come before putLMTKey and checkLMTKeyInfo.
 */
#include "session/table/SessionKeys.h"

#include "framework/relations/SMRelCacheMgr.h"
#include "framework/token/RandomText.h"
#include "framework/token/SMToken.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"
#include "session/SessionNotices.h"

namespace Nerbsm {

namespace {

// Shared by both timeout methods, which differ at the border: at an age of exactly 300 a one-time
// key is erased, while a challenge entry is kept until 301.
constexpr std::int64_t kKeySeconds = 300;
constexpr std::size_t kSRanBytes = 16;
constexpr std::size_t kSaltBytes = 32;

// Gives two characters per byte, so 16 bytes become 32 characters. If the random source fails, the
// caller gets nullopt and never a partly filled buffer.
std::optional<std::string> randomHex(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    if (CRYPT_random(bytes.data(), count) != 0) {
        return std::nullopt;
    }
    return bytesToHexString(bytes.data(), count);
}

// Forces an exact length: for 64, a text of 70 loses its last 6 characters, and one of 40 gains 24
// zero bytes.
std::string cutOrPadded(std::string text, std::size_t length)
{
    text.resize(length);
    return text;
}

} // namespace

// Parks the token under a fresh key and returns that key encrypted once more. getTokenByKey looks
// up its argument as it stands, so the returned text has to be deciphered once before it is passed
// there.
std::string SessionKeys::setTokenAndKeyRel(const SecurityToken& token)
{
    const OneTimeKeyInfo parked{std::string(tokenText(token)), Clock::now()};
    const std::lock_guard guard(m_oneTimeKeyMutex);
    for (;;) {
        const std::string key = NerbAESCipher::encrypt(getRandStrWithWENDU());
        if (key.empty()) {
            throw std::runtime_error("the cipher failed"); // any text that does not decipher would match this key
        }
        // try_emplace leaves an existing entry alone, so a repeated key cannot replace another
        // login's token; the loop draws a new one instead.
        if (m_oneTimeKeyMap.try_emplace(key, parked).second) {
            return NerbAESCipher::encrypt(key);
        }
    }
}

// Extracting the entry makes the key work once: a second call with it throws, just as for an
// unknown key. Age is not tested here, so expiry depends on checkOneTimeKeyTimeOut having run.
SecurityToken SessionKeys::getTokenByKey(const std::string& key)
{
    const std::lock_guard guard(m_oneTimeKeyMutex);
    const auto taken = m_oneTimeKeyMap.extract(key);
    if (!taken) {
        throw SM_WRONG_PASSWORD();
    }
    SecurityToken token;
    SMToken::convertToken(token, taken.mapped().token);
    return token;
}

void SessionKeys::checkOneTimeKeyTimeOut()
{
    const std::lock_guard guard(m_oneTimeKeyMutex);
    std::erase_if(m_oneTimeKeyMap,
                  [now = Clock::now()](const auto& entry) { return now - entry.second.createTime >= kKeySeconds; });
}

// A value already in use is drawn again, up to three times in all, but a failing random source
// ends the attempts at once. The value is not reserved: putLMTKey decides whether it is still
// free.
std::optional<std::string> SessionKeys::createSRan() const
{
    constexpr int kTries = 3;
    for (int tried = 0; tried < kTries; ++tried) {
        const auto sRan = randomHex(kSRanBytes);
        if (!sRan) {
            SM_TRACE(Failure, "Nerbsm::createSRan>>call WENDU Interface failed!");
            break;
        }
        if (!isSRanExist(*sRan)) {
            return sRan;
        }
        SM_TRACE(Failure,
                 "Nerbsm::createSRan>>sRan exists already. Try create sRan again. Already try %d times, MAX try times "
                 "is %d",
                 tried, kTries);
    }
    return std::nullopt;
}

std::optional<std::string> SessionKeys::createDigest(const SecurityToken& token)
{
    constexpr short kDigestAlgorithm = 4;

    // A new salt for each call makes two digests of the same password differ.
    const auto salt = randomHex(kSaltBytes);
    if (!salt) {
        SM_TRACE(Failure, "SessionCenter::createDigest>>call WENDU Interface failed!");
        return std::nullopt;
    }
    const std::string_view userName = TokenFields(token).userName;
    // A user missing from the cache is replaced by a default SMUserInfo and still goes through the
    // encryption, so nullopt from the salt step says nothing about the user.
    const SMUserInfo user = SMRelCacheMgr::instance()->getUserCacheInfo(widen(userName)).value_or(SMUserInfo());
    return PasswordHandle::encrypt(userName, EPassword::getBPassword(user.password), *salt, kDigestAlgorithm);
}

// Computes an HMAC-SHA-256 over fixed lengths, 64 for the digest and 32 for the sRan. A value from
// createSRan already has 32 characters and passes unchanged. The 32-byte result becomes 64 hex
// characters.
std::optional<std::string> SessionKeys::createAuthcode(const std::string& sRan, const std::string& digest)
{
    constexpr std::size_t kKeyLength = 64;

    std::string code;
    if (CRYPT_hmac(CRYPT_HMAC_SHA256, cutOrPadded(digest, kKeyLength), cutOrPadded(sRan, 2 * kSRanBytes), code) != 0) {
        SM_TRACE(Failure, "Nerbsm::createAuthcode>>call WENDU Interface failed!");
        return std::nullopt;
    }
    return Nerb::toHex(code);
}

bool SessionKeys::isSRanExist(const std::string& sRan) const
{
    const std::lock_guard guard(m_lmtKeyMutex);
    return m_lmtKeyMap.contains(sRan);
}

// The first entry for an sRan stays. A second is only logged, and the caller is not told.
void SessionKeys::putLMTKey(const std::string& sRan, const LMTKeyInfo& info)
{
    const std::lock_guard guard(m_lmtKeyMutex);
    if (!m_lmtKeyMap.try_emplace(sRan, info).second) {
        SM_TRACE(Failure, "SessionCenter::putLMTKey>>LMT one time info exist already, put failed!");
    }
}

// Gives back the digest if both the user name and the authcode fit the entry. Only a match
// consumes it; after a mismatch the entry remains until it is matched or times out.
std::optional<std::string> SessionKeys::checkLMTKeyInfo(const std::string& sRan, const std::wstring& userName,
                                                        const std::string& authcode)
{
    const std::lock_guard guard(m_lmtKeyMutex);
    const auto entry = m_lmtKeyMap.find(sRan);
    if (entry == m_lmtKeyMap.end()) {
        SM_TRACE(Failure, "SessionCenter::checkLMTKeyInfo>>sRan not exist!");
        return std::nullopt;
    }
    // The comparison takes the same time wherever the codes differ, so its duration does not tell
    // how much of a guess was right.
    if (entry->second.userName != userName || !Nerb::equalInConstantTime(entry->second.authcode, authcode)) {
        SM_TRACE(Failure, "SessionCenter::checkLMTKeyInfo>>check LMT one time info failed!");
        return std::nullopt;
    }
    // The extracted node owns the entry until the end of this statement, which is long enough to
    // move the digest out instead of copying it.
    return std::move(m_lmtKeyMap.extract(entry).mapped().digest);
}

void SessionKeys::checkLMTKeyTimeOut()
{
    const std::lock_guard guard(m_lmtKeyMutex);
    SM_TRACE(Progress, "SessionCenter::checkLMTKeyTimeOut>>all number of LMT one time info :%d", m_lmtKeyMap.size());
    const std::size_t erased = std::erase_if(
        m_lmtKeyMap, [now = Clock::now()](const auto& entry) { return now - entry.second.createTime > kKeySeconds; });
    SM_TRACE(Progress, "SessionCenter::checkLMTKeyTimeOut>>delete number of timeout info :%d ", erased);
}

// An id that is not accounted is never stored, and for a known session the first id is kept.
void SessionKeys::addAuthSessionID(std::int32_t sessionID, const std::string& authSessionID)
{
    if (!isAccounted(authSessionID)) {
        SM_TRACE(Progress, "SessionCenter::addSessionClass>>strAuthSessionID is empty.maybe not RadiusRemote login");
        return;
    }
    const std::lock_guard guard(m_sessionClassMutex);
    if (m_sessionClassMap.try_emplace(sessionID, authSessionID).second) {
        SM_TRACE(Progress, "SessionCenter::addSessionClass>>insert session %d and class %s", sessionID, authSessionID);
    }
}

// Returns a copy, which stays valid after the lock is gone. An empty string means that the session
// has no id.
std::string SessionKeys::findAuthSessionID(std::int32_t sessionID) const
{
    const std::lock_guard guard(m_sessionClassMutex);
    const auto entry = m_sessionClassMap.find(sessionID);
    if (entry == m_sessionClassMap.end()) {
        SM_TRACE(Failure, "SessionCenter::findAuthSessionID>>not find the session,sessionid = %d", sessionID);
        return {};
    }
    SM_TRACE(Progress, "SessionCenter::findAuthSessionID>>find session %d with class %s", sessionID, entry->second);
    return entry->second;
}

void SessionKeys::removeAuthSessionID(std::int32_t sessionID)
{
    const std::lock_guard guard(m_sessionClassMutex);
    if (m_sessionClassMap.erase(sessionID) == 0) {
        SM_TRACE(Failure, "SessionCenter::removeAuthSessionID>>not find sessionid %d", sessionID);
        return;
    }
    SM_TRACE(Progress, "SessionCenter::removeAuthSessionID>>sessionid = %d", sessionID);
    SM_TRACE(Progress, "SessionCenter::removeAuthSessionID>>SessionClassMap count = %d", m_sessionClassMap.size());
}

// Does the same as removeAuthSessionID but without a trace, for callers that clean up sessions
// which may never have had an id.
void SessionKeys::dropAuthSessionID(std::int32_t sessionID)
{
    const std::lock_guard guard(m_sessionClassMutex);
    m_sessionClassMap.erase(sessionID);
}

} // namespace Nerbsm
