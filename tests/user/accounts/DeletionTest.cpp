#include "AccountFixture.h"

namespace Nerbsm::Testing {
namespace {

class Deletion : public Accounts {
protected:
    static std::vector<std::int32_t> deleteAll(const SecurityToken& token, const UserNameSeq& doomed)
    {
        longSeq_var results;
        users().deleteUserBulk(token, doomed, results.out());
        return toVector(results.in());
    }
};

TEST_F(Deletion, AnswersForEachUserAndLeavesNothingOfTheDeleted)
{
    login(userIn(admin(), L"busy"));
    logout(login(userIn(admin(), L"idle", {L"Operators"})));
    const std::int32_t id = userID(L"idle");
    UserNameSeq doomed = named({L"IDLE", L"nobody", L"busy", L"administrator", L"idle"});
    append(doomed, UserName{4711, L"busy"});
    settle();
    EventRecorder events;

    EXPECT_THAT(deleteAll(admin(), doomed), ElementsAre(0, 26, 33, 10, 0, 26));

    const auto event = events.of(SMEvent::kUsersDeleted).at(0);
    EXPECT_THAT(toVector(event.payload<UserNameSeq>(), &UserName::id), ElementsAre(id));
    EXPECT_FALSE(exists(L"idle"));
    EXPECT_THROW(users().getObjectID(SMClass::kUserGroup, L"_private_idle"), SM_UNKNOWN_GROUP);
    for (const std::string table : {"tbl_SMUser", "tbl_SMGroupUserMap", "tbl_SMUserACLMap", "tbl_SMUserHistoryRec"}) {
        EXPECT_EQ(count(table + " where UserID = :1", id), 0) << table;
    }
    EXPECT_EQ(count("tbl_DeletedUser"), 1);
    EXPECT_THROW(createUser(admin(), L"idle"), SM_SMUSER_BEEN_DELETED);
}

TEST_F(Deletion, TheRefusalOfASingleUserIsAnException)
{
    setSetting("common/SMRightRestrict", "1");
    restart();
    const auto manager = login(userIn(admin(), L"manager", {L"SMManagers"}));
    const auto clerk = login(userIn(admin(), L"clerk", {L"Clerks"}));
    userIn(admin(), L"colleague", {L"SMManagers"});
    createUser(admin(), L"alice");
    const auto deletion = [](const SecurityToken& token, const UserName& user) {
        return [=] { users().deleteUser(token, toSequence<UserNameSeq>({user})); };
    };

    expectRefusal("SM_UNKNOWN_USER", LogResult::UnknownUser, deletion(manager, userNamed(L"nobody")));
    expectRefusal("SM_EXCEED_RIGHT", LogResult::ExceedRight, deletion(manager, {userID(kAdmin), L"alice"}));
    expectRefusal("SM_NOT_IDLE_USER", LogResult::NotIdleUser, deletion(manager, userNamed(L"manager")));
    expectRefusal("SM_SMGROUPRIGHT_RESTRICT", LogResult::GroupRightRestricted,
                  deletion(manager, userNamed(L"colleague")));
    expectRefusal("SM_EXCEED_RIGHT", LogResult::ExceedRight, deletion(clerk, userNamed(L"alice")));
    EXPECT_EQ(count("tbl_SMUser"), 5);

    EXPECT_NO_THROW(users().deleteUser(manager, named({L"nobody", L"alice"})));
    EXPECT_FALSE(exists(L"alice"));
}

TEST_F(Deletion, ALocalUserWhoIsKeptIsNotReportedAsDeleted)
{
    UserAccount remote = accountOf(L"remote");
    remote.userType = REMOTE_USER;
    createUser(admin(), remote);
    createUser(admin(), L"local");
    setSetting("common/LoginMode", "Remote");
    setSetting("common/SupportUserManager", "NO");
    restart();

    EXPECT_THAT(deleteAll(serviceToken(), named({L"local", L"remote"})), ElementsAre(10, 0));
    EXPECT_TRUE(exists(L"local"));
}

TEST_F(Deletion, AUserStaysWhenHisDeletionCannotBeRecorded)
{
    createUser(admin(), L"alice");
    createUser(admin(), L"bob");
    users().deleteUser(admin(), named({L"bob"}));

    for (const char* step : {"insert into tbl_DeletedUser", "MAX(Sno)"}) {
        const SqlFault fault(pool(), SqlFault::containing(step));
        EXPECT_THROW(deleteAll(admin(), named({L"alice"})), SM_DB_ERROR) << step;
    }

    EXPECT_TRUE(isLive(login(L"alice")));
    EXPECT_EQ(count("tbl_SMUser"), 2);
    EXPECT_EQ(count("tbl_DeletedUser where UserName = :1", "alice"), 0);
}

TEST_F(Deletion, OnlyTheNewestNamesStayForbidden)
{
    setSetting("common/RecordDeletedUserNum", "2");
    restart();
    for (const wchar_t* name : {L"first", L"second", L"third"}) {
        users().deleteUser(admin(), named({userIn(admin(), name)}));
    }

    EXPECT_NO_THROW(createUser(admin(), L"first"));
    EXPECT_THROW(createUser(admin(), L"second"), SM_SMUSER_BEEN_DELETED);
}

} // namespace
} // namespace Nerbsm::Testing
