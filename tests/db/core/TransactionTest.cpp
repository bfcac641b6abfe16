/*
 * Checks the rules of database transactions, within one thread and between threads. An
 * auto_transaction starts one for the current thread and rolls it back at the end of its scope
 * unless it was committed; changes join it through kTransaction, and other threads wait until it
 * ends. Callbacks set with onCommit() and onRollback() run with the outcome, and `story` records
 * their order. Several tests loop over `commit`, first false and then true, to see both outcomes.
 */
#include <future>
#include <thread>

#include "db/mappers/SMDBAccessManager.h"
#include "platform/os/CallBudget.h"
#include "platform/os/LockOrder.h"
#include "platform/os/RWLock.h"
#include "support/DatabaseTest.h"

namespace Nerbsm::Testing {
namespace {

using namespace std::chrono_literals;

class Transactions : public DatabaseTest {
protected:
    SMDBResult add(std::int32_t id, short transID) { return mapper.insertAccessModuleMap({{"m", id}}, transID); }
    static Lines stored() { return select("select AccessID from tbl_AccessModuleMap"); }

    /// Notes in `story` what the end of the transaction makes of a change.
    void follow(const std::string& change)
    {
        // Captures by value, since the callback runs after follow() has returned.
        SMDBTransactionManager::onCommit([=, this] { story.push_back("kept " + change); });
        SMDBTransactionManager::onRollback([=, this] { story.push_back("undid " + change); });
    }

    SMDBTransactionManager& manager = *SMDBTransactionManagerSingleton::instance();
    SMDBAccessManager mapper{"SOManager", manager};
    Lines story;
};

TEST_F(Transactions, EverythingTheThreadDoesMeanwhileSharesTheOutcome)
{
    // The first round ends without a commit and must leave nothing, so the second can store ids 1
    // to 3 again and the table holds each once.
    for (const bool commit : {false, true}) {
        auto_transaction transaction({&mapper});
        ASSERT_TRUE(add(1, kTransaction).succeeded());
        // kNoTransaction does not step out of the open transaction, and neither does plain SQL.
        ASSERT_TRUE(add(2, kNoTransaction).succeeded());
        db()->execute("insert into tbl_AccessModuleMap (ModuleName, AccessID) values ('m', 3)");
        ASSERT_TRUE(!commit || transaction.commit().succeeded());
    }

    EXPECT_EQ(stored(), (Lines{"1", "2", "3"}));
}

TEST_F(Transactions, AnotherThreadWaitsAndCannotUseOrEndTheTransaction)
{
    auto_transaction transaction;
    ASSERT_TRUE(add(1, kTransaction).succeeded());
    std::async(std::launch::async, [&] {
        // The id is the right one but is valid only in the thread that started the transaction.
        EXPECT_EQ(add(2, kTransaction).getDesc(), "transaction id not exist");
        EXPECT_EQ(manager.commitTransaction(kTransaction), SMGlobalInfo::UNKNOWN);
        EXPECT_EQ(manager.rollbackTransaction(kTransaction), SMGlobalInfo::UNKNOWN);
        EXPECT_FALSE(SMDBTransactionManager::inTransaction());
    }).get();

    std::vector<S_AccessModuleMap> seen;
    auto reader = std::async(std::launch::async, [&] { return mapper.readAccessModuleMapAll(seen, kNoTransaction); });
    // The reader must still be waiting after 30 ms; once the commit has ended the transaction, it
    // sees the new row.
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);

    ASSERT_TRUE(transaction.commit().succeeded());
    EXPECT_TRUE(reader.get().succeeded());
    EXPECT_EQ(seen.size(), 1U);
}

TEST_F(Transactions, WrongIdsAreRefusedAndLeaveTheTransactionOpen)
{
    EXPECT_EQ(manager.startTransaction({}, kNoTransaction), SMGlobalInfo::FAILURE);
    // The refused start opened nothing, so kTransaction is no valid id here either.
    EXPECT_EQ(add(1, kTransaction).getResult(), SMGlobalInfo::DBERROR);
    EXPECT_EQ(manager.commitTransaction(kNoTransaction), SMGlobalInfo::UNKNOWN);

    auto_transaction transaction;
    EXPECT_EQ(add(1, 2).getResult(), SMGlobalInfo::DBERROR);
    EXPECT_EQ(manager.commitTransaction(2), SMGlobalInfo::UNKNOWN);
    // Refusing id 2 has neither ended the open transaction nor spoilt it.
    EXPECT_TRUE(transaction.commit().succeeded());
}

TEST_F(Transactions, AFailedCommitIsAFailureAndFreesTheLock)
{
    const SqlFault fault(pool(), SqlFault::commit());
    auto_transaction transaction;
    ASSERT_TRUE(add(1, kTransaction).succeeded());
    follow("a");
    follow("b");

    EXPECT_EQ(transaction.commit().getResult(), SMGlobalInfo::DBERROR);

    // Undoing runs backwards, the latest change first.
    EXPECT_EQ(story, (Lines{"undid b", "undid a"}));
    // Tried from another thread, because a lock left behind would hold up that one but not its
    // owner.
    EXPECT_TRUE(std::async(std::launch::async, [&] { return add(2, kNoTransaction); }).get().succeeded());
    EXPECT_EQ(stored(), Lines{"2"});
}

TEST_F(Transactions, ANestedOneCanFailAloneButSucceedsOnlyWithTheOuterOne)
{
    for (const bool commit : {false, true}) {
        auto_transaction outer;
        {
            // Its scope ends without a commit, which undoes 1 at once and leaves the outer
            // transaction usable.
            const auto_transaction abandoned;
            ASSERT_TRUE(add(1, kTransaction).succeeded());
            follow("1");
        }
        auto_transaction inner;
        ASSERT_TRUE(add(2, kTransaction).succeeded());
        follow("2");
        // Runs no callback yet: the change waits for the outcome of the outer transaction.
        ASSERT_TRUE(inner.commit().succeeded());
        story.push_back("end");
        ASSERT_TRUE(!commit || outer.commit().succeeded());
    }

    // Round one gives the first three entries: 2 is undone only when `outer` leaves its scope,
    // after "end". Round two gives the rest, where the outer commit keeps 2.
    EXPECT_EQ(story, (Lines{"undid 1", "end", "undid 2", "undid 1", "end", "kept 2"}));
    EXPECT_EQ(stored(), Lines{"2"});
}

/// A call whose first transaction committed has made its change: its later waits, for the transaction manager's lock
/// and the database's, last as long as those of a thread without a budget, so that they cannot fail it half done.
TEST_F(Transactions, AfterACallsCommitItsNextTransactionWaitsAsIfItHadNoBudget)
{
    constexpr auto kBudget = 50ms;
    const Nerb::CallBudget::Scope call(kBudget);
    {
        auto_transaction first({&mapper});
        ASSERT_TRUE(add(1, kTransaction).succeeded());
        ASSERT_TRUE(first.commit().succeeded());
    }
    std::promise<void> holds;
    auto other = std::async(std::launch::async, [&] {
        auto_transaction transaction({&mapper});
        EXPECT_TRUE(add(2, kTransaction).succeeded());
        holds.set_value();
        // Keeps the others waiting for 200 ms, four times the budget.
        std::this_thread::sleep_for(4 * kBudget);
        EXPECT_TRUE(transaction.commit().succeeded());
    });
    // Without this wait, `second` could start before the other thread has its transaction and
    // would have nothing to wait for.
    holds.get_future().wait();

    auto_transaction second({&mapper});
    EXPECT_TRUE(second.started());
    EXPECT_TRUE(add(3, kTransaction).succeeded());
    EXPECT_TRUE(second.commit().succeeded());
    other.get();
    EXPECT_EQ(stored(), (Lines{"1", "2", "3"}));
}

TEST_F(Transactions, AFollowUpOrUndoThatWaitsForAnOuterLockBreaksTheOrder)
{
    Nerb::RWLock outer("an outer lock");
    // No other thread holds this lock, so the callback gets it without delay; the order alone
    // makes the breach.
    const auto waitForIt = [&] { const Nerb::ReadGuard held(outer); };
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "a follow-up" : "an undo");
        const std::uint64_t before = Nerb::LockOrder::breaches();
        {
            // The inner block ends the transaction before the count is checked. In the undo round,
            // leaving it is what runs the callback.
            auto_transaction transaction;
            ASSERT_TRUE(add(commit ? 2 : 1, kTransaction).succeeded());
            (commit ? SMDBTransactionManager::onCommit : SMDBTransactionManager::onRollback)(waitForIt);
            ASSERT_TRUE(!commit || transaction.commit().succeeded());
        }
        EXPECT_EQ(Nerb::LockOrder::breaches(), before + 1);
        EXPECT_EQ(Nerb::LockOrder::lastBreach(), "an outer lock while holding the transaction manager's lock");
    }

    // Once the transaction has ended, the thread holds nothing.
    const std::uint64_t before = Nerb::LockOrder::breaches();
    waitForIt();
    EXPECT_EQ(Nerb::LockOrder::breaches(), before);
}

} // namespace
} // namespace Nerbsm::Testing
