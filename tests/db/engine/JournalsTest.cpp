/*
 * Tests two journals, the login records and the list of deleted users. Logins are built by one
 * helper that ties start time to record ID, so a higher ID means a newer record unless a test sets
 * the time itself. The tests then check which records a new login pushes out, which ones a closing
 * call reaches, and how deleted users are numbered and dropped.
 */
#include "support/EngineTest.h"

namespace Nerbsm::Testing {
namespace {

class EngineJournals : public EngineTest {
protected:
    static SMLoginRecInfo login(const std::wstring& user, ID id, const std::wstring& result = L"Success",
                                int statusID = 0)
    {
        // The start time is 1000 + id, so record 101 starts at 1101. The 0 before the memo is the
        // end time and marks the record as open.
        return {id, 1000 + id, user, L"Login", "10.0.0.1", result, L"Status", statusID, 0, L"Memo"};
    }

    // Returns void because ASSERT_EQ needs that; a failed insert ends this helper but not the test
    // that called it.
    static void record(const SMLoginRecInfo& login) { ASSERT_EQ(SMDBEngine::InsertLoginRec(login), STATUS_OK); }

    static Lines endTimes() { return select("select RecID, nerb_endTime from tbl_SMLoginRec"); }
};

TEST_F(EngineJournals, EachUserAndResultKeepsItsNewestHundredFailures)
{
    db()->transaction([] {
        record(login(kAwkward, 1));
        record(login(L"bob", 2, L"Failure", 5));
        // Fills the awkward user's failures exactly to the limit of 100, with IDs 100 to 199,
        // while "open" gets as many successes.
        for (ID id = 100; id < 200; ++id) {
            record(login(kAwkward, id, L"Failure", 5));
            record(login(L"open", id));
        }
        record(login(L"open", 200));
    });

    // The 101st failure pushes out the oldest, ID 100. The user is left with the success and
    // failures 101 to 200, which makes 101 records.
    expectAllOrNothing([] { return SMDBEngine::InsertLoginRec(login(kAwkward, 200, L"Failure", 5)) == STATUS_OK; });

    std::vector<SMLoginRecInfo> records;
    ASSERT_EQ(SMDBEngine::GetUserLoginRecords(kAwkward, records), STATUS_OK);
    ASSERT_THAT(records, SizeIs(101));
    EXPECT_EQ(records[0].recID, 1);
    EXPECT_THAT(records[1],
                ::testing::FieldsAre(101, 1101, kAwkward, L"Login", "10.0.0.1", L"Failure", L"Status", 5, 0, L"Memo"));
    // Successes have no such limit: "open" keeps 101 of them, and bob's single failure is not
    // touched by another user's overflow.
    EXPECT_THAT(
        select("select count(*) from tbl_SMLoginRec where nerb_userName in ('bob', 'open') group by nerb_userName"),
        ElementsAre("1", "101"));
}

TEST_F(EngineJournals, ALoginCanForgetWhatBeganBeforeTheUsersLatestRecordOfItsResult)
{
    // Alice's new success looks for her latest success, record 3 at 1003, and drops what began
    // earlier, records 1 and 2. Record 4 began at 1003 too and stays. Carol has no success to
    // measure from, so her failure stays.
    for (const auto& [user, id, start, result] : {std::tuple{L"alice", 1, 1001, L"Success"},
                                                  {L"alice", 2, 1002, L"Failure"},
                                                  {L"alice", 3, 1003, L"Success"},
                                                  {L"alice", 4, 1003, L"Failure"},
                                                  {L"alice", 5, 1004, L"Failure"},
                                                  {L"bob", 6, 1000, L"Success"},
                                                  {L"carol", 7, 1000, L"Failure"},
                                                  // successes at time 0 and before count for none
                                                  {L"dave", 8, -20, L"Failure"},
                                                  {L"dave", 9, -10, L"Success"},
                                                  {L"dave", 10, 0, L"Success"}}) {
        SMLoginRecInfo earlier = login(user, id, result);
        // Replaces the time derived from the ID, since records 3 and 4 must share one start time.
        earlier.startTime = start;
        record(earlier);
    }
    constexpr auto kForgetting = SMDBEngine::LoginRecHistory::FromLatestOfResult;

    for (const auto& [user, id] : {std::pair{L"alice", 11}, {L"carol", 12}, {L"dave", 13}}) {
        EXPECT_EQ(SMDBEngine::InsertLoginRec(login(user, id), kForgetting), STATUS_OK);
    }
    EXPECT_THAT(select("select RecID from tbl_SMLoginRec"),
                ::testing::UnorderedElementsAre("3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"));
}

TEST_F(EngineJournals, ClosingReachesOneRecordOrTheOpenOnes)
{
    ID id = 0;
    for (const wchar_t* user : {L"alice", L"alice", L"bob", L"carol"}) {
        record(login(user, ++id));
    }

    // Record 1 is alice's, so the call for bob closes nothing yet still reports STATUS_OK; name
    // and ID must both match.
    EXPECT_EQ(SMDBEngine::UpdateLoginRec(L"bob", 1, 9, L"Closed", 5), STATUS_OK);
    EXPECT_EQ(SMDBEngine::UpdateLoginRec(L"alice", 2, 9, L"Closed", 10), STATUS_OK);
    EXPECT_THAT(endTimes(), ElementsAre("1|0", "2|10", "3|0", "4|0"));

    // With 0 as record ID the user's open records are closed: record 1 gets 20, while record 2
    // keeps its earlier 10. The last of these three calls reaches the one still open, carol's.
    EXPECT_EQ(SMDBEngine::UpdateLoginRec(L"alice", 0, 9, L"Closed", 20), STATUS_OK);
    EXPECT_EQ(SMDBEngine::UpdateLoginRecByUserName({L"alice", L"bob"}, 9, L"Closed", 30), STATUS_OK);
    EXPECT_EQ(SMDBEngine::UpdateLoginRec(L"", 0, 9, L"Closed", 40), STATUS_OK);
    EXPECT_THAT(endTimes(), ElementsAre("1|20", "2|10", "3|30", "4|40"));

    // Alice's records began at 1001 and 1002, and only the one before 1002 goes. For bob the time
    // 0 sets no limit and his record is removed.
    EXPECT_EQ(SMDBEngine::DelLoginRec(L"alice", 1002), STATUS_OK);
    EXPECT_EQ(SMDBEngine::DelLoginRec(L"bob", 0), STATUS_OK);
    EXPECT_THAT(endTimes(), ElementsAre("2|10", "4|40"));
}

TEST_F(EngineJournals, DeletedUsersAreNumberedOnAndForgottenOldestFirst)
{
    // Starts at -1 so that the 0 below must have been written by the call on the empty table.
    int last = -1;
    ASSERT_EQ(SMDBEngine::getMaxRecordFromTableDeletedUser(last), STATUS_OK);
    EXPECT_EQ(last, 0);

    // 41 is the last number in use, so the two users get 42 and 43.
    ASSERT_EQ(SMDBEngine::insertDeletedUserRecords(L"admin", 1, {{7, kAwkward}, {8, L"bob"}}, 41, 500), STATUS_OK);
    ASSERT_EQ(SMDBEngine::getMaxRecordFromTableDeletedUser(last), STATUS_OK);
    EXPECT_EQ(last, 43);
    EXPECT_EQ(SMDBEngine::queryUserIsDeleted(kAwkward), STATUS_USER_DELETED);

    // The limit is inclusive: number 42 goes and 43 stays.
    ASSERT_EQ(SMDBEngine::deleteRecordFromTableDeletedUserByCond(42), STATUS_OK);
    EXPECT_EQ(SMDBEngine::queryUserIsDeleted(kAwkward), STATUS_OK);
    EXPECT_THAT(rowsOf("tbl_DeletedUser"), ElementsAre("43|1|admin|8|bob|500"));
}

} // namespace
} // namespace Nerbsm::Testing
