#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "idl/Security.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

/// The text that a token's octets spell. The view lives as long as the token.
inline std::string_view tokenText(const SecurityToken& token)
{
    if (token.length() == 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(token.get_buffer()), token.length()};
}

/// The fields of a token text, "name;TYPE;terminal;userID;session;randMark;sign", as views into that text.
///
/// Splitting allocates nothing and accepts any bytes: missing fields are empty. What the fields say is only a
/// claim until the session table has accepted the token.
struct TokenFields {
    explicit TokenFields(std::string_view text);
    explicit TokenFields(const SecurityToken& token) : TokenFields(tokenText(token)) {}

    /// True when the first field spells exactly this name.
    bool isOfUser(std::wstring_view name) const;

    std::string_view userName;
    std::string_view userType;
    std::string_view terminal;
    std::int32_t userID = 0;
    std::int32_t sessionID = 0;
    std::string_view randMark;
    std::string_view sign;
    /// The first five fields with their separators: all that a log may show. Empty when a field is missing.
    std::string_view printInfo;
};

/// A caller's token as an operation reads it once, at its door, and hands it down. It refers to the token's octets.
struct CallerToken {
    explicit CallerToken(const SecurityToken& token);

    std::string_view text;
    TokenFields fields;
    /// Made by the service-token library; false for every token when the library is missing.
    bool service;
};

/// A session token: who logged in from where, a random mark, and a sign made with the installation's key.
///
/// Parsing checks nothing. A token is trusted only when it `matches` the one that its session holds.
class SMToken {
public:
    /// A blank token, without mark or sign, which matches no text.
    SMToken() = default;
    /// Issues a token with a new random mark. Throws when the random source fails.
    SMToken(std::int32_t sessionID, std::wstring userName, SMGlobalInfo::UserState state, UserType type,
            std::string terminalID, std::int32_t userID);
    explicit SMToken(std::string_view text);
    explicit SMToken(const SecurityToken& token) : SMToken(tokenText(token)) {}

    std::int32_t getSessionID() const { return m_sessionID; }
    const std::wstring& getUserName() const { return m_userName; }
    SMGlobalInfo::UserState getUserState() const { return m_userState; }
    bool isActive() const { return m_userState == SMGlobalInfo::Active; }
    UserType getUserType() const { return m_userType; }
    const std::string& getTerminalID() const { return m_terminalID; }
    std::int32_t getUserID() const { return m_userID; }
    const std::string& getRandMark() const { return m_randMark; }
    const std::string& getSign() const { return m_sign; }

    /// These change their one field and leave the sign as it was.
    void setSessionID(std::int32_t sessionID);
    void setUserName(std::wstring userName);
    void setUserState(SMGlobalInfo::UserState state) { m_userState = state; }
    void setUserType(UserType type);
    void setTerminalID(std::string terminalID);
    void setUserID(std::int32_t userID);
    /// Replaces the mark and signs anew: the same fields and mark always give the same sign.
    void setRandMark(std::string mark);

    /// The text form. It holds the mark and the sign, so it must never be logged.
    const std::string& toString() const { return m_text; }
    SecurityToken toSecurityToken() const;
    /// The fields before the mark, for logs.
    std::string getPrintInfo() const;

    /// True when `text` is this token, byte for byte. Runs in constant time and allocates nothing. A token with
    /// a ";" inside a field matches no text, since its bearer could pass for somebody else.
    bool matches(std::string_view text) const;

    /// All fields are equal; marks and signs are compared in constant time.
    bool operator==(const SMToken& other) const;
    bool operator<(const SMToken& other) const { return m_text < other.m_text; }

    static void convertToken(std::string& out, const SecurityToken& in);
    static void convertToken(SecurityToken& out, std::string_view in);
    /// The session number of a token text, its third field from the end; 0 when there is none.
    static std::int32_t getIDByToken(std::string_view text);

    /// False for every token when the service-token library is missing.
    static bool isServiceToken(const SecurityToken& token);
    /// The library's result, 1 for success; 0, with `out` untouched, when the library is missing.
    static int createServiceToken(const char* serviceName, SecurityToken& out);

private:
    std::string toSubString() const;
    void initRandMark();
    void generateSign();
    void composeText();

    std::int32_t m_sessionID = 0;
    std::wstring m_userName;
    SMGlobalInfo::UserState m_userState = SMGlobalInfo::Active;
    UserType m_userType = INTERNAL_USER;
    std::string m_terminalID;
    std::int32_t m_userID = 0;
    std::string m_randMark;
    std::string m_sign;

    std::string m_text;
    bool m_wellFormed = false;
};

} // namespace Nerbsm
