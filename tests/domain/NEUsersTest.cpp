#include "SetWorld.h"
#include "domain/neusers/IfProductExtendAPI.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/password/PasswordHandle.h"
#include "runtime/records/ENEUser.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::string bytesOf(const PasswordString& octets)
{
    return {begin(octets), end(octets)};
}

class NEUsers : public SetWorld {
protected:
    ~NEUsers() override { SMProductExtendAPISingleton::destroy(); }

    static PasswordString encrypted(std::string_view password)
    {
        PasswordString_var key;
        domain().getRSAPublicKey(key.out());
        return toSequence<PasswordString>(NerbRSACipher::encryptWithPubKey(password, bytesOf(key.in())));
    }

    static NEUser account(const wchar_t* name, const char* oid = "NE=1", std::string_view password = "ne-secret",
                          const char* type = "Local")
    {
        return {0, {SO_MO, L"7_1", 0, oid}, type, name, encrypted(password), L""};
    }

    static NEUserSeq list(std::initializer_list<NEUser> users) { return toSequence<NEUserSeq>(users); }

    std::vector<std::string> passwords()
    {
        return toVector(own(domain().queryNEUser(admin())),
                        [](const NEUser& user) { return NerbAESCipher::decrypt(bytesOf(user.password)); });
    }
};

TEST_F(NEUsers, APasswordIsStoredEncipheredAndComesBackToAnEntitledCallerAfterARestart)
{
    domain().createNEUser(admin(), list({account(L" root "), account(L"root", "NE=2", "other")}));
    users().allocateNEUser(admin(), userNamed(L"alice"), list({account(L"root")}), {});
    EXPECT_THAT(db()->value<std::string>("select nerb_neuserpwd from tbl_SMNEUser where nerb_neoid = 'NE=1'"),
                testing::Optional(testing::Not(testing::HasSubstr("ne-secret"))));

    restart();

    EXPECT_THAT(passwords(), ElementsAre("ne-secret", "other"));
    const auto alice = signIn(L"alice");
    const auto keys = NerbRSACipher::generateKeyPair();
    const auto search = [&](std::int32_t id, const std::string& key) {
        return own(domain().searchNEUser(alice, id, texts({"NE=1", "NE=2"}), toSequence<PasswordString>(key)));
    };
    const NEUserSeq hers = search(userID(L"alice"), keys.publicKey);
    ASSERT_EQ(hers.length(), 1);
    EXPECT_EQ(NerbRSACipher::decryptAESWithPrivateKey(bytesOf(hers[0].password), keys.privateKey), "ne-secret");
    EXPECT_THROW(search(0, keys.publicKey), SM_EXCEED_RIGHT);
    EXPECT_THROW(search(userID(L"alice"), "no key"), CORBA::UNKNOWN);
    EXPECT_THROW(domain().queryNEUser(alice), SM_EXCEED_RIGHT);
}

TEST_F(NEUsers, CreationStopsAtTheFirstRefusedAccount)
{
    NEUser garbled = account(L"garbled");
    garbled.password = sent("not under the public key");
    const auto create = [&](const NEUserSeq& users) {
        return refusalOf([&] { domain().createNEUser(admin(), users); });
    };

    EXPECT_EQ(create(list({account(L"a"), account(L"a", "NE=9")})), "SM_UNKNOWN_SECURITY_OBJECT");
    EXPECT_EQ(create(list({account(L"a:b")})), "SM_INVALID_NAME");
    EXPECT_EQ(create(list({account(L"a", "NE=1", "x", "local")})), "SM_UNKNOWN_NEUSER_TYPE");
    EXPECT_THROW(domain().createNEUser(admin(), list({garbled})), CORBA::UNKNOWN);
    EXPECT_THROW(domain().createNEUser(signIn(L"sam"), list({account(L"a", "NE=2")})), SM_EXCEED_RIGHT);
    EXPECT_THAT(passwords(), IsEmpty());

    EXPECT_EQ(create(list({account(L"a"), account(L"a"), account(L"b")})), "SM_EXIST_NEUSER");
    EXPECT_EQ(lastAudit()["result"], 2);
    setSetting("neuser/policy/AllowMultiNEUserOnNE", "NO");
    EXPECT_EQ(create(list({account(L"b")})), "SM_FORBID_MULTI_NEUSER_ON_NE");
    EXPECT_EQ(count("tbl_SMNEUser"), 1);
}

TEST_F(NEUsers, ChangesAndDeletionsReachEveryNamesakeInTableAndCache)
{
    constexpr char kOID[] = "NE=fe80::1";
    db()->execute("insert into tbl_SecurityObjectTable (SOTypeID, OID, IndexID) values (501, :1, 535)",
                  std::string(kOID));
    restart();
    const NEUser local = account(L"root", kOID);
    const NEUser remote = account(L"root", kOID, "x", "Remote");
    domain().createNEUser(admin(), list({local, remote, account(L"guest", kOID, "kept")}));

    domain().changeNEUserPassword(admin(), account(L"root", kOID, "new"), nullptr, {}, false);
    EXPECT_THAT(passwords(), ElementsAre("new", "new", "kept"));
    EXPECT_EQ(bytesOf(getNEUserStruct(getNEUserName(remote, true)).password), "new");

    EXPECT_THROW(domain().deleteNEUser(admin(), list({local, account(L"nobody")})), SM_UNKNOWN_NEUSER);
    domain().deleteNEUser(admin(), list({local}));
    EXPECT_THAT(passwords(), ElementsAre("kept"));
    domain().createNEUser(admin(), list({remote}));

    domain().deleteAllNEUserOfNE(admin(), local.ne);
    EXPECT_THAT(passwords(), IsEmpty());
    EXPECT_THAT(getNEUserNamesOfNE(kOID), IsEmpty());
    const auto audited = auditRecords().size();
    domain().deleteAllNEUserUnderNEEx(admin(), local.ne);
    EXPECT_EQ(auditRecords().size(), audited);
}

TEST_F(NEUsers, InOneWayModeThePlainPasswordIsKeptNowhere)
{
    setConfValue("NEUserAlg", "1");

    domain().createNEUser(admin(), list({account(L"root")}));

    const std::string stored = passwords().at(0);
    EXPECT_TRUE(PasswordHandle::matches("ne-secret", stored));
    EXPECT_EQ(bytesOf(getNEUserStruct(getNEUserName(account(L"root"), true)).password), stored);
}

TEST_F(NEUsers, TheSiblingProductMustTakeAPasswordBeforeItIsStored)
{
    struct Product : IfProductExtendAPI {
        int syncNEUserPassword(const PasswordString& password, const NEUser&) override
        {
            return bytesOf(password) == "second" ? 0 : 7;
        }
    };
    domain().createNEUser(admin(), list({account(L"root")}));
    SMGlobalInfo::setProductName(ProductName::Sibling);
    const auto push = [&](const char* second) {
        domain().changeNEUserPassword(admin(), account(L"root", "NE=1", "new"), L"Router", encrypted(second), true);
    };

    EXPECT_THROW(push("second"), SM_ORVANE_ERR);
    SMProductExtendAPISingleton::init(new Product);
    EXPECT_EQ(thrownBy<SM_ORVANE_ERR>([&] { push("wrong"); }).code, 7);
    EXPECT_THAT(passwords(), ElementsAre("ne-secret"));

    push("second");
    EXPECT_THAT(passwords(), ElementsAre("new"));
}

} // namespace
} // namespace Nerbsm::Testing
