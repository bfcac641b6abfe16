#include "framework/SMManagerBase.h"
#include "framework/token/SMToken.h"
#include "platform/crypto/Crypto.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

SMToken issue(const std::wstring& user, const std::string& terminal)
{
    return {5, user, SMGlobalInfo::Active, SUPER_USER, terminal, 1};
}

SecurityToken tokenOf(std::string_view text)
{
    SecurityToken token;
    SMToken::convertToken(token, text);
    return token;
}

TEST_F(Service, IssuedTokenParsesToAnEqualOneAndItsSignNeedsTheKey)
{
    const SMToken token = issue(L"管理", "10.0.0.1");
    EXPECT_EQ(token.getPrintInfo(), "管理;SUPER;10.0.0.1;1;5;");
    EXPECT_THAT(token.toString().substr(token.getPrintInfo().size()),
                testing::MatchesRegex("[0-9a-f]{32};[0-9a-f]{32}"));
    EXPECT_EQ(SMToken(token.toSecurityToken()), token);
    EXPECT_EQ(SMToken::getIDByToken(token.toString()), 5);
    EXPECT_TRUE(TokenFields(token.toString()).isOfUser(L"管理"));
    EXPECT_NE(token.getSign(), NerbSHA::encrypt(token.getPrintInfo() + token.getRandMark() + ';').substr(0, 32));

    SMToken rebuilt = issue(L"管理", "10.0.0.1");
    EXPECT_NE(rebuilt, token);
    rebuilt.setRandMark(token.getRandMark());
    EXPECT_TRUE(rebuilt.matches(token.toString()));
}

TEST_F(Service, AnyChangeToASessionOrServiceTokenFailsTheCheck)
{
    for (const SecurityToken& token : {admin(), serviceToken()}) {
        ASSERT_TRUE(isLive(token));
        const std::string text(tokenText(token));
        for (std::size_t at = 0; at < text.size(); ++at) {
            std::string changed = text;
            changed[at] ^= 1;
            EXPECT_FALSE(isLive(tokenOf(changed))) << changed;
            EXPECT_FALSE(isLive(tokenOf(text.substr(0, at)))) << at;
            EXPECT_FALSE(isLive(tokenOf(std::string(text).insert(at + 1, "0")))) << at;
        }
    }
    EXPECT_EQ(thrownBy<SM_INVALID_TOKEN>([] { SMManagerBase::getSessionIDByToken({}); }).reason, 3);
}

TEST_F(Service, ASeparatorInsideAFieldCannotLendATokenAnotherIdentity)
{
    for (const SMToken& token : {issue(L"Administrator;SUPER", "10.0.0.1"), issue(L"eve", "10.0.0.1;1;5"), SMToken()}) {
        EXPECT_FALSE(token.matches(token.toString())) << token.toString();
    }
    SecurityToken service;
    EXPECT_EQ(SMToken::createServiceToken("x;SUPER", service), 0);
    EXPECT_EQ(service.length(), 0U);
}

TEST(TokenParsing, SurvivesAnyBytesAndShowsNothingOfABrokenToken)
{
    using namespace std::string_view_literals;
    for (const auto text : {""sv, ";"sv, ";;;;;;"sv, "\xff\0;\xfe"sv, "a;b;c;99999999999;-;mark"sv}) {
        EXPECT_EQ(SMToken(text).getSessionID(), 0);
        EXPECT_EQ(SMToken(text).getUserType(), UNKNOWN_USER_TYPE);
        EXPECT_EQ(SMToken::getIDByToken(text), 0);
        EXPECT_EQ(TokenFields(text).printInfo, "");
    }
}

} // namespace
} // namespace Nerbsm::Testing
