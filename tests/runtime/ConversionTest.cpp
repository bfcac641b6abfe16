#include "framework/relations/SMRelCacheMgr.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/SMExternalAPI.h"
#include "runtime/records/AccessModel.h"
#include "runtime/records/AccessParam.h"
#include "runtime/records/Conversions.h"
#include "runtime/records/ENEUser.h"
#include "runtime/records/Names.h"
#include "runtime/records/Passwords.h"
#include "support/Classes.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

TEST(NEUserText, RoundTripsWithAndWithoutPassword)
{
    const NEUser user = getNEUserStruct(L"Router:NE=1:ssh:böb:0-255-7");
    EXPECT_STREQ(user.ne.oid, "NE=1");
    EXPECT_THAT(toVector(user.password), ElementsAre(0, 255, 7));
    EXPECT_EQ(getNEUserName(user, false), L"Router:NE=1:ssh:böb:0-255-7");

    for (const wchar_t* text : {L"Router:NE=1:ssh:bob", L"Router:NE=1:ssh:bob:"}) {
        EXPECT_EQ(getNEUserName(getNEUserStruct(text), false), L"Router:NE=1:ssh:bob:");
    }
    EXPECT_STREQ(getNEUserStruct(L"Router:fe80::1:ssh:bob:7").ne.oid, "fe80::1");
    for (const wchar_t* text : {L"a:b:c", L"a:b:c:", L"a:b"}) {
        EXPECT_EQ(ENEUser::getNEUserName(getNEUserStruct(text)), L"UNKNOWN_NE:UNKNOWN_NE::UNKNOWN_NE") << text;
    }
}

TEST(NEUserText, AnOIDOfManyColonsIsReadInTimeOfItsLength)
{
    const std::string oid(1'000'000, ':');
    const std::wstring text = L"Router:" + widen(oid) + L":ssh:bob:7";
    const NEUser user = getNEUserStruct(text);
    EXPECT_EQ(std::string_view(user.ne.oid.in()), oid);
    EXPECT_STREQ(user.name.in(), L"bob");
    EXPECT_FALSE(ENEUser::equal_neuser()(text, text));
}

TEST(NEUserText, AccountsAreComparedByTheirNE)
{
    const std::wstring bob = L"Router:NE=1:ssh:bob:1";
    EXPECT_TRUE(ENEUser::equal_ne()(bob, L"Router:NE=1:snmp:eve:2"));
    EXPECT_FALSE(ENEUser::equal_ne()(bob, L"Router:NE=2:ssh:bob:1"));
    EXPECT_TRUE(ENEUser::equal_neuser()(bob, L"Router:NE=1:ssh:eve:1"));
    EXPECT_FALSE(ENEUser::equal_neuser()(bob, L"Router:NE=1:snmp:bob:2"));
}

TEST(Records, WhatTheSettersBuildTheConversionsRead)
{
    using Info = SMGlobalInfo;
    GrantAccess request;
    request.setAccessSOType({Info::MO, std::wstring(L"Router")});
    request.setAccessObjectID("NE=1");
    request.setAccessName(L"Reboot");
    request.setRequestID(2);
    EXPECT_EQ(GrantAccessToCORBAShort(request), 0);
    request.setAccessGrantFlag(true);
    EXPECT_EQ(GrantAccessToCORBAShort(request), 1);
    EXPECT_EQ(request.getAccess(), Access({Info::MO, std::wstring(L"Router")}, "NE=1", L"Reboot", Info::OBJ_OP, true));
    EXPECT_LT(GrantAccess(request.getAccess(), 0, 1), request);

    SecurityObjType type;
    type.setClassType(Info::APP);
    type.setClassName(L"Shell");
    type.setClassType(Info::MO);
    const SecurityObject external = getCSecurityObject(DomainSO(type, "NE=1"));
    EXPECT_EQ(external.classType, SO_MO);
    EXPECT_STREQ(external.className, L"Shell");
    EXPECT_STREQ(external.oid, "NE=1");
    EXPECT_EQ(SecurityObjectToSecurityObjType(external), type);
    EXPECT_EQ(SecurityObjType::ClassTypetoWString(Info::MO), L"MO");
    EXPECT_EQ(SecurityObjType::ClassTypetoWString(Info::APP), L"APP");
    EXPECT_EQ(SecurityObjType::ClassTypetoWString(static_cast<Info::SOClassType>(3)), L"");

    for (const GrantType grant : {GRANT_SUBTREE, GRANT_MOC_ALL_OP, GRANT_MOC_OP, GRANT_OBJ_ALL_OP, GRANT_OBJ_OP}) {
        EXPECT_EQ(GrantAccess::getCGrantType(GrantAccess::getIGrantType(grant)), grant);
    }
    EXPECT_EQ(GrantAccess::getIGrantType(GRANT_SUBTREE), Info::SUBTREE);
    EXPECT_EQ(IntToWstr(-12), L"-12");

    AccessParam param;
    param.setSuperUserFlag(true);
    EXPECT_TRUE(param.getSuperUserFlag());
}

TEST(Records, AccessRelationsAndNodesBuiltBySettersEqualTheirIDLForm)
{
    using Info = SMGlobalInfo;
    AccessRelation idl{};
    idl.source = {SO_MO, L"Router", L"", L"Reboot", L"", 0, 0};
    idl.target = {SO_APP, L"Shell", L"", L"Read", L"", 0, 0};
    EAccessRelation relation;
    relation.setSSOType(Info::MO);
    relation.setSSOName(L"Router");
    relation.setSAccessID(L"Reboot");
    relation.setTSOType(Info::APP);
    relation.setTSOName(L"Shell");
    relation.setTAccessID(L"Read");
    EXPECT_EQ(relation, EAccessRelation(idl));
    relation.setTSOType(Info::MO);
    EXPECT_NE(relation, EAccessRelation(idl));

    EAccessViewNode node;
    node.setSOType(Info::APP);
    node.setSOName(L"Shell");
    node.setViewNodeID(L"7");
    node.setViewNodeName(L"top");
    EXPECT_EQ(node, EAccessViewNode(AccessViewNode{{SO_APP, L"Shell", L"", L"", L"", 0, 0}, L"7", L"top", L"any"}));
}

TEST_F(Service, NEUserTextThatDoesNotParseIsTracedWithoutItsPassword)
{
    Nerb::TraceClient::setLevel(Nerb::TraceLevel::Progress);
    getNEUserStruct(L"Router:bob:112-119-100");
    stop();

    EXPECT_THAT(root.read("var/log/trace.log"), HasSubstr("unknown user:Router:bob"));
    EXPECT_THAT(root.read("var/log/trace.log"), Not(HasSubstr("112-119-100")));
}

TEST_F(Service, NamesAreResolvedToTheirStoredForm)
{
    EXPECT_EQ(getUserName(userNamed(L" ADMINISTRATOR\t"), true), kAdmin);
    EXPECT_EQ(getUserName(userNamed(L" ADMINISTRATOR\t"), false), L"ADMINISTRATOR");
    EXPECT_EQ(getUserName(userNamed(L" Nobody "), true), L"Nobody");

    SMRelCacheMgr::instance()->addNEUser(L"Router:NE=1:ssh:bob:1-2", 900001);
    EXPECT_EQ(getNEUserName(getNEUserStruct(L"Router:NE=1:ssh:bob:9"), true), L"Router:NE=1:ssh:bob:1-2");
    EXPECT_EQ(getNEUserName(getNEUserStruct(L"Router:NE=1:ssh:bo:9"), true), L"Router:NE=1:ssh:bo");
}

TEST_F(Service, ApplicationOIDCarriesItsClassOnlyInside)
{
    registerClass(L"Billing", {L"Run"}, SO_APP);

    const Access inside = AccessInfoToGrantAccess(request(L"Billing", "Billing", L"Run", SO_APP)).getAccess();
    EXPECT_THAT(inside.getObjectID(), EndsWith("#Billing"));
    EXPECT_STREQ(getCAuthInfo(inside).accessInfo.so.oid, "Billing");

    EXPECT_EQ(getAppOID("7#Billing@.0.0"), "Billing");
    EXPECT_EQ(getIOID(SMGlobalInfo::APP, L"Unknown", "x"), "");
    EXPECT_EQ(getIOID(SMGlobalInfo::MO, L"Unknown", "x"), "x");
}

TEST_F(Service, StoredPasswordIsOneWay)
{
    SMUserInfo user;
    std::int32_t setTime = 0;
    convertPWDAlg(L"alice", getIPassword(sent(kPassword)), setTime, user.password);

    EXPECT_NEAR(setTime, Clock::now(), 5);
    EXPECT_EQ(NerbAESCipher::decrypt(EPassword::getBPassword(user.password)), "");
    EXPECT_TRUE(checkPassword(sent(kPassword), user));
    EXPECT_FALSE(checkPassword(sent(kAdminPassword), user));
    EXPECT_THROW(convertPWDAlg(L"alice", EPassword::getIPassword("garbage"), setTime, user.password), CORBA::UNKNOWN);
}

TEST_F(Service, CipherWrappersRoundTripAndReportAChangedText)
{
    const auto pairs = {std::pair(&SMExternalAPI::encryptPassword, &SMExternalAPI::decryptPassword),
                        std::pair(&SMExternalAPI::encryptPasswordEx, &SMExternalAPI::decryptPasswordEx)};
    for (const auto& [encrypt, decrypt] : pairs) {
        std::vector<char> cipherText;
        std::string plain;
        ASSERT_EQ(encrypt("secret", cipherText), 0);
        EXPECT_EQ(decrypt(plain, cipherText), 0);
        EXPECT_EQ(plain, "secret");

        cipherText[cipherText.size() / 2] ^= 1;
        EXPECT_NE(decrypt(plain, cipherText), 0);
        EXPECT_EQ(plain, "");
    }
}

} // namespace
} // namespace Nerbsm::Testing
