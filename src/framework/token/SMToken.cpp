#include "framework/token/SMToken.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "framework/token/RandomText.h"
#include "framework/token/SMServiceTokenLibMgr.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"

namespace Nerbsm {

namespace {

constexpr char ListsepChar = ';';
constexpr std::ptrdiff_t kSeparatorCount = 6;
constexpr std::size_t kMarkSeedLength = 16;
constexpr std::size_t kDigestLength = 32;

/// In the order of `UserType`.
constexpr std::array<std::string_view, 5> kTypeWords{"INTERNAL", "SUPER", "EXTERNAL", "REMOTE", "UNKNOWN"};

std::string_view wordOf(UserType type)
{
    return kTypeWords[std::min<std::size_t>(type, kTypeWords.size() - 1)];
}

UserType typeOf(std::string_view word)
{
    return static_cast<UserType>(std::find(kTypeWords.begin(), kTypeWords.end() - 1, word) - kTypeWords.begin());
}

std::int32_t leadingNumber(std::string_view text)
{
    std::int32_t number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

/// Takes a field and its separator off the front of `rest`.
std::string_view takeField(std::string_view& rest)
{
    const std::string_view field = rest.substr(0, rest.find(ListsepChar));
    rest.remove_prefix(std::min(field.size() + 1, rest.size()));
    return field;
}

} // namespace

TokenFields::TokenFields(std::string_view text)
{
    std::string_view rest = text;
    userName = takeField(rest);
    userType = takeField(rest);
    terminal = takeField(rest);
    userID = leadingNumber(takeField(rest));
    sessionID = leadingNumber(takeField(rest));
    const std::size_t printable = text.size() - rest.size();
    randMark = takeField(rest);
    sign = rest;
    if (!sign.empty()) {
        printInfo = text.substr(0, printable);
    }
}

bool TokenFields::isOfUser(std::wstring_view name) const
{
    if (std::ranges::all_of(name, [](wchar_t c) { return c > 0 && c < 0x80; })) {
        return std::ranges::equal(name, userName);
    }
    return narrow(name) == userName;
}

SMToken::SMToken(std::int32_t sessionID, std::wstring userName, SMGlobalInfo::UserState state, UserType type,
                 std::string terminalID, std::int32_t userID)
    : m_sessionID(sessionID),
      m_userName(std::move(userName)),
      m_userState(state),
      m_userType(type),
      m_terminalID(std::move(terminalID)),
      m_userID(userID)
{
    initRandMark();
    SM_TRACE(Detail, "SMToken::SMToken1>>>t_o_k_e_n is : %s", getPrintInfo());
}

SMToken::SMToken(std::string_view text)
{
    const TokenFields fields(text);
    m_sessionID = fields.sessionID;
    m_userName = widen(fields.userName);
    m_userType = typeOf(fields.userType);
    m_terminalID = fields.terminal;
    m_userID = fields.userID;
    m_randMark = fields.randMark;
    m_sign = fields.sign;
    composeText();
    SM_TRACE(Detail, "SMToken::SMToken2>>>t_o_k_e_n is : %s", fields.printInfo.substr(0, fields.printInfo.size() - 1));
}

void SMToken::setSessionID(std::int32_t sessionID)
{
    m_sessionID = sessionID;
    composeText();
}

void SMToken::setUserName(std::wstring userName)
{
    m_userName = std::move(userName);
    composeText();
}

void SMToken::setUserType(UserType type)
{
    m_userType = type;
    composeText();
}

void SMToken::setTerminalID(std::string terminalID)
{
    m_terminalID = std::move(terminalID);
    composeText();
}

void SMToken::setUserID(std::int32_t userID)
{
    m_userID = userID;
    composeText();
}

void SMToken::setRandMark(std::string mark)
{
    m_randMark = std::move(mark);
    generateSign();
    composeText();
}

SecurityToken SMToken::toSecurityToken() const
{
    SecurityToken token;
    convertToken(token, m_text);
    return token;
}

std::string SMToken::getPrintInfo() const
{
    return narrow(m_userName) + ListsepChar + std::string(wordOf(m_userType)) + ListsepChar + m_terminalID +
           ListsepChar + std::to_string(m_userID) + ListsepChar + std::to_string(m_sessionID) + ListsepChar;
}

bool SMToken::matches(std::string_view text) const
{
    return m_wellFormed && Nerb::equalInConstantTime(m_text, text);
}

bool SMToken::operator==(const SMToken& other) const
{
    const bool sameMark = Nerb::equalInConstantTime(m_randMark, other.m_randMark);
    const bool sameSign = Nerb::equalInConstantTime(m_sign, other.m_sign);
    return (sameMark & sameSign) && m_sessionID == other.m_sessionID && m_userName == other.m_userName &&
           m_userState == other.m_userState && m_userType == other.m_userType && m_terminalID == other.m_terminalID &&
           m_userID == other.m_userID;
}

void SMToken::convertToken(std::string& out, const SecurityToken& in)
{
    out = tokenText(in);
}

void SMToken::convertToken(SecurityToken& out, std::string_view in)
{
    stringToOctetSeq(in, out);
}

std::int32_t SMToken::getIDByToken(std::string_view text)
{
    constexpr int kFieldsAfterSession = 2;
    for (int dropped = 0; dropped < kFieldsAfterSession; ++dropped) {
        const std::size_t separator = text.rfind(ListsepChar);
        if (separator == text.npos) {
            return 0;
        }
        text = text.substr(0, separator);
    }
    return leadingNumber(text.substr(text.rfind(ListsepChar) + 1));
}

CallerToken::CallerToken(const SecurityToken& token)
    : text(tokenText(token)), fields(text), service(SMToken::isServiceToken(token))
{
}

bool SMToken::isServiceToken(const SecurityToken& token)
{
    return SMServiceTokenLibMgr::instance()->isServiceToken(token);
}

int SMToken::createServiceToken(const char* serviceName, SecurityToken& out)
{
    return SMServiceTokenLibMgr::instance()->getServiceToken("", "", serviceName ? serviceName : "", out);
}

std::string SMToken::toSubString() const
{
    return getPrintInfo() + m_randMark + ListsepChar;
}

void SMToken::initRandMark()
{
    setRandMark(NerbSHA::encrypt(getRandStrWithWENDU().substr(0, kMarkSeedLength)).substr(0, kDigestLength));
}

void SMToken::generateSign()
{
    m_sign = Nerb::hexHmac(Nerb::Keys::current().sessionTokenKey(), toSubString()).substr(0, kDigestLength);
}

void SMToken::composeText()
{
    m_text = toSubString() + m_sign;
    m_wellFormed = !m_sign.empty() && std::ranges::count(m_text, ListsepChar) == kSeparatorCount;
}

} // namespace Nerbsm
