#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "idl/Security.h"

namespace Nerbsm {

/// The part of `SessionCenter` that keeps one-time keys and the remote server's session ids. They live in memory only,
/// each kind behind a leaf lock.
class SessionKeys {
public:
    struct LMTKeyInfo {
        std::wstring userName;
        std::string digest;
        std::string authcode;
        std::int64_t createTime = 0;
    };

    /// Parks the token for five minutes. The answer, deciphered once, is its key.
    std::string setTokenAndKeyRel(const SecurityToken& token);
    /// A key works once. Throws SM_WRONG_PASSWORD for an unknown one.
    SecurityToken getTokenByKey(const std::string& key);

    // The three parts of the key of a local maintenance terminal; nothing when the crypto library fails.

    std::optional<std::string> createSRan() const;
    static std::optional<std::string> createDigest(const SecurityToken& token);
    static std::optional<std::string> createAuthcode(const std::string& sRan, const std::string& digest);

    bool isSRanExist(const std::string& sRan) const;
    /// Keeps the key for five minutes, unless its random value is taken.
    void putLMTKey(const std::string& sRan, const LMTKeyInfo& info);
    /// Uses the key up and gives its digest. A wrong name or code gives nothing and leaves the key.
    std::optional<std::string> checkLMTKeyInfo(const std::string& sRan, const std::wstring& userName,
                                               const std::string& authcode);

    /// Keeps the first id of a session, if it `isAccounted`.
    void addAuthSessionID(std::int32_t sessionID, const std::string& authSessionID);
    /// Empty when there is none.
    std::string findAuthSessionID(std::int32_t sessionID) const;
    void removeAuthSessionID(std::int32_t sessionID);

protected:
    SessionKeys() = default;
    ~SessionKeys() = default;

    void checkOneTimeKeyTimeOut();
    void checkLMTKeyTimeOut();
    /// As `removeAuthSessionID`, for a session that may well have none.
    void dropAuthSessionID(std::int32_t sessionID);

private:
    struct OneTimeKeyInfo {
        std::string token;
        std::int64_t createTime = 0;
    };

    std::mutex m_oneTimeKeyMutex;
    std::map<std::string, OneTimeKeyInfo> m_oneTimeKeyMap;

    mutable std::mutex m_lmtKeyMutex;
    std::map<std::string, LMTKeyInfo> m_lmtKeyMap;

    mutable std::mutex m_sessionClassMutex;
    std::map<std::int32_t, std::string> m_sessionClassMap;
};

} // namespace Nerbsm
