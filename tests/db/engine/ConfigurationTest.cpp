/*
 * Checks how the engine starts from its XML settings, how a change joins a transaction the thread
 * already holds, and how policies, ACLs and NE users are stored. The tests change data through
 * static SMDBEngine calls and read it back through the engine's readers or straight from the
 * tables. Changes that touch several rows go to expectAllOrNothing as a callback that returns true
 * on success.
 */
#include "db/core/DBConnMgr.h"
#include "db/core/SMDBTransactionManager.h"
#include "platform/crypto/NerbAESCipher.h"
#include "support/EngineTest.h"

namespace Nerbsm::Testing {
namespace {

class EngineConfiguration : public EngineTest {
protected:
    static ID createNEUser(const std::wstring& name, const std::string& oid, const std::string& storedPassword)
    {
        // The ID goes in as 0 and is read from the same struct afterwards, because CreateNEUser
        // writes the new ID back.
        SMNEUserInfo neUser{0, L"Type", L"Router", oid, name, storedPassword, L"Described"};
        EXPECT_EQ(SMDBEngine::CreateNEUser(neUser), STATUS_OK);
        return neUser.neUserID;
    }

    void nameDatabase(const std::string& name) const
    {
        const Nerb::Sql::Address& address = m_database.address();
        // Type and server come from the test database and just the name varies, so a wrong name
        // alone makes the start fail. The group in system.xml and dbname in settings.xml must
        // carry the same name, since one selects the other.
        configure("system.xml", "system",
                  "<group name='databases'><group name='" + name + "'><param name='type' value='" + address.type +
                      "'/><param name='serviceName' value='" + address.server + "'/></group></group>");
        configure("settings.xml", "nerb",
                  "<group name='security'><group name='databaseparam'><group name='sm_dbase'>"
                  "<param name='dbname' value='" +
                      name + "'/></group></group></group>");
    }
};

TEST_F(EngineConfiguration, AFailedStartLeavesNoPoolBehind)
{
    // An earlier manager is dropped first, so that the null check below speaks of what the two
    // failed starts left behind.
    DBConnMgrSingleton::destroy();
    nameDatabase("missing");

    EXPECT_FALSE(SMDBEngine::Instance()->SMDBInit());
    EXPECT_FALSE(SMDBEngine::Instance()->SMDBInit());
    EXPECT_EQ(DBConnMgrSingleton::instance(), nullptr);
    EXPECT_EQ(SMDBEngine::queryUserIsDeleted(L"alice"), STATUS_ERR);

    nameDatabase(m_database.address().name);
    ASSERT_TRUE(SMDBEngine::Instance()->SMDBInit());
    EXPECT_EQ(SMDBEngine::queryUserIsDeleted(L"alice"), STATUS_OK);
}

TEST_F(EngineConfiguration, AChangeJoinsTheThreadsTransaction)
{
    {
        // Nothing commits this transaction, so leaving the block rolls it back. The row shows
        // inside the block, and its absence afterwards proves that setUserACLs did not commit by
        // itself.
        const auto_transaction abandoned;
        IDs acls{5};
        ASSERT_EQ(SMDBEngine::setUserACLs(1, acls), STATUS_OK);
        EXPECT_THAT(rowsOf("tbl_SMUserACLMap"), SizeIs(1));
    }
    EXPECT_THAT(contents(), IsEmpty());
}

TEST_F(EngineConfiguration, PoliciesThatAreNotStoredYetAreInserted)
{
    std::vector<PolicyPair> inserts{{PASSWORD_POLICY, "A", 1}};
    ASSERT_EQ(SMDBEngine::UpdateSMPolicy(inserts, {}), STATUS_OK);

    expectAllOrNothing([&] {
        // Emptied on each run, so that the size checked below counts what the latest call added. A
        // is stored already and is updated; B is not, and comes back in inserts.
        inserts.clear();
        return SMDBEngine::UpdateSMPolicy(inserts, {{ACCOUNT_POLICY, "A", -1}, {ACCOUNT_POLICY, "B", 7}}) == STATUS_OK;
    });

    EXPECT_THAT(inserts, SizeIs(1));
    std::map<std::string, PolicyPair> policies;
    ASSERT_EQ(SMDBEngine::getAllSMPolicys(policies), STATUS_OK);
    // A keeps PASSWORD_POLICY though the update named ACCOUNT_POLICY: the value of a stored policy
    // changes, here from 1 to -1, but not its type.
    EXPECT_THAT(policies.at("A"), ::testing::FieldsAre(PASSWORD_POLICY, ::testing::_, -1));
    EXPECT_THAT(policies.at("B"), ::testing::FieldsAre(ACCOUNT_POLICY, ::testing::_, 7));
}

TEST_F(EngineConfiguration, AnACLIsChangedByItsAddressAndDeletedWithItsBindings)
{
    IDs acls(2);
    ASSERT_EQ(SMDBEngine::addSysACL(ACL_ADDRESS, "10.0.0.1", L"", acls[0]), STATUS_OK);
    ASSERT_EQ(SMDBEngine::addSysACL(ACL_ADDRESS, "10.0.0.2", L"", acls[1]), STATUS_OK);
    ASSERT_EQ(SMDBEngine::modifySysACL("10.0.0.2", ACL_RANGE, "10.0.0.2 ~ 10.0.0.9", kAwkward), STATUS_OK);
    EXPECT_EQ(SMDBEngine::modifySysACL("10.0.0.2", ACL_RANGE, "", L""), STATUS_UNKNOWN_ACL);
    SMDBEngine::setUserACLs(1, acls);
    SMDBEngine::setUserACLs(2, acls);
    // kAllACLs swallows the entry beside it: user 2 ends with that one binding in place of the two
    // set before.
    IDs allAndMore{SMDBEngine::kAllACLs, acls[1]};
    expectAllOrNothing([&] { return SMDBEngine::setUserACLs(2, allAndMore) == STATUS_OK; });

    expectAllOrNothing([&] { return SMDBEngine::delSysACL(acls[0]) == STATUS_OK; });

    SMDBEngine::Relations bindings;
    ASSERT_EQ(SMDBEngine::getAllUserACLRels(bindings), STATUS_OK);
    EXPECT_EQ(bindings, (SMDBEngine::Relations{{1, acls[1]}, {2, SMDBEngine::kAllACLs}}));
    ACLRecordSeq records;
    ASSERT_EQ(SMDBEngine::getSysACLs(records), STATUS_OK);
    ASSERT_EQ(records.length(), 1U);
    EXPECT_EQ(records[0].type, ACL_RANGE);
    EXPECT_EQ(records[0].description.in(), kAwkward);
    std::string ip;
    EXPECT_EQ(SMDBEngine::getIPByACLID(acls[1], ip), STATUS_OK);
    EXPECT_EQ(ip, "10.0.0.2 ~ 10.0.0.9");
}

TEST_F(EngineConfiguration, NEUsersAreReadDecipheredEvenBesideADamagedOne)
{
    drawKeys();
    const ID sound = createNEUser(kAwkward, kAwkwardOID, NerbAESCipher::encryptEx("old"));
    // The explicit length is needed because the literal begins with a NUL, at which a plain
    // conversion would stop.
    const ID damaged = createNEUser(kAwkward, "NE=2", std::string("\0\xFF", 2));
    // Both users share the name, so the OID decides which one gets the new password.
    ASSERT_EQ(SMDBEngine::UpdateNEUserPwd(kAwkward, NerbAESCipher::encryptEx("new"), kAwkwardOID), STATUS_OK);
    EXPECT_EQ(SMDBEngine::UpdateNEUserPwd(L"unknown", "x", kAwkwardOID), STATUS_ERR);
    SMDBEngine::BulkAddUserNeuserRel(1, {sound});

    std::map<ID, SMNEUserInfo> all;
    std::vector<SMNEUserInfo> bound;
    ASSERT_EQ(SMDBEngine::getAllNEUsers(all), STATUS_OK);
    ASSERT_EQ(SMDBEngine::GetAllNEUsers(bound, 1), STATUS_OK);
    EXPECT_EQ(all.at(damaged).password, "");
    EXPECT_THAT(bound, ElementsAre(::testing::FieldsAre(sound, L"Type", L"Router", kAwkwardOID, kAwkward, "new",
                                                        L"Described")));
}

TEST_F(EngineConfiguration, AnNEUserIsBoundOnceAndDeletedWithItsBindings)
{
    const ID kept = createNEUser(L"root", "NE=1", "");
    const ID doomed = createNEUser(L"root", "NE=2", "");
    // Neither the duplicate within a call nor the repeat in the next call may add a second row for
    // kept.
    SMDBEngine::BulkAddUserNeuserRel(1, {kept, kept});
    SMDBEngine::BulkAddUserNeuserRel(1, {kept, doomed});
    ASSERT_EQ(SMDBEngine::BulkAddUserNeuserRel(2, manyIDs(kept)), STATUS_OK);
    ASSERT_EQ(SMDBEngine::DelUserNeuserRel(2, kept), STATUS_OK);

    expectAllOrNothing([] { return SMDBEngine::DeleteNEUsers(L"root", "NE=2") == STATUS_OK; });

    IDs bound;
    SMDBEngine::getNeuserRelsByUser(1, bound);
    EXPECT_THAT(bound, ElementsAre(kept));
    // User 1 keeps one row. User 2 had kMany and lost two, kept through DelUserNeuserRel and
    // doomed with its NE user; doomed must therefore lie in the run of IDs that starts at kept.
    EXPECT_THAT(rowsOf("tbl_SMUserNEUserMap"), SizeIs(1 + kMany - 2));
    EXPECT_THAT(select("select nerb_neoid from tbl_SMNEUser"), ElementsAre("NE=1"));
}

} // namespace
} // namespace Nerbsm::Testing
