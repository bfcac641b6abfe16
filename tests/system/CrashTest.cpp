// The service dies in the middle of its work, or loses its database server.

#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "access/AccessManagerImpl.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/Await.h"
#include "support/Groups.h"
#include "support/OwnPostgres.h"
#include "support/Sets.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using testing::AnyOf;

const AccessInfo kReboot = request(L"Router", "NE=1", L"Reboot");

/// The number of rows in each table that the changes below write.
std::map<std::string, int> rowCounts(NerbDBConnPool* connections)
{
    // All counts come from one statement, so they show one moment of the database; a query per
    // table could mix the states before and after a change.
    std::string sql;
    for (const std::string table :
         {"SMUser", "SMUserHistoryRec", "LdapUser", "SMUserACLMap", "SMGroup", "SMGroupUserMap",
          "SMPrivateGroupUserMap", "SecurityObjectTable", "AccessRec", "SMAccessPolicyItem", "DeviceSet", "DevSetSOMap",
          "SOG2SOG", "OperationSet", "OptSetAccessIDMap", "GroupOprDevMap"}) {
        sql += fmt::format("{0}select '{1}', count(*) from tbl_{1}", sql.empty() ? "" : " union all ", table);
    }
    std::map<std::string, int> counts;
    for (const auto& [table, rows] : NerbAutoTransaction(connections)->rows<std::string, int>(sql)) {
        counts[table] = rows;
    }
    return counts;
}

/// The id that the query finds. Throws when it finds none.
std::int32_t idFoundBy(const char* query)
{
    const std::optional<std::int32_t> id = db()->value<std::int32_t>(query);
    if (!id) {
        throw std::runtime_error(std::string("nothing found by ") + query);
    }
    return *id;
}

// The changes look the id up by name because a process that goes on in the middle of a round has
// no memory of creating the set.
std::int32_t devicesID()
{
    return idFoundBy("select device_set_id from tbl_DeviceSet where device_set_name = 'Devices'");
}

std::int32_t operationsID()
{
    return idFoundBy("select operation_set_id from tbl_OperationSet where operation_set_name = 'Reboots'");
}

/// A round of changes, most of them of several rows, that ends where it began.
std::vector<std::function<void()>> roundOfChanges(std::size_t round)
{
    // Round 3 makes user3, round 4 makes user4.
    const std::wstring user = L"user" + std::to_wstring(round); // a deleted user's name is barred
    const SecurityToken by = serviceToken();
    const auto domain = [] { return DomainManagerSingleton::instance(); };
    const auto rebootBoth = [] { return recordsFor({kReboot, request(L"Router", "NE=2", L"Reboot")}); };
    return {
        [=] { createUser(by, user); },
        [=] { createGroup(by, L"Operators"); },
        [=] {
            // Bob outlives the round and shows whether the group's rights reach a member; the
            // round's own user is deleted at its end.
            addMembers(by, idOfGroup(L"Operators"), {user, L"bob"});
        },
        [=] { userGroups().addGroupAccess(by, idOfGroup(L"Operators"), rebootBoth(), {}); },
        [=] { domain()->createDeviceSet(by, deviceSetRecord(L"Devices")); },
        [=] {
            // The id is asked for when the change runs. The list is built before the set exists,
            // and idFoundBy would throw then.
            domain()->addMembersOfDeviceSet(by, devicesID(), texts({"NE=1", "NE=2"}));
        },
        [=] { domain()->createOperationSet(by, operationSetRecord(L"Reboots")); },
        [=] { domain()->addAccessOfOperationSet(by, operationsID(), ids({idOfAccess(L"Router", L"Reboot")})); },
        [=] { userGroups().delGroupAccess(by, idOfGroup(L"Operators"), rebootBoth(), {}); },
        [=] { userGroups().addGroupAccess(by, idOfGroup(L"Operators"), {}, pairOfSets(devicesID(), operationsID())); },
        [=] { domain()->deleteDeviceSet(by, deviceSetRecord(L"Devices", devicesID())); },
        [=] {
            userGroups().registerPolicy(by, groupNamed(L"Operators"),
                                        policiesOn(L"Router", {L"MANAGED_RIGHT", L"Reboot"}));
        },
        [=] { domain()->deleteOperationSet(by, operationSetRecord(L"Reboots", SO_MO, operationsID())); },
        [=] { users().deleteUser(by, toSequence<UserNameSeq>({userNamed(user)})); },
        [=] { userGroups().deleteUserGroup(by, groupNamed(L"Operators")); },
    };
}

// Knows the state before each change of a round, so that the number of changes made is enough to
// tell what the database must hold. Changes are numbered on from round to round, and the
// undisturbed round of the constructor is not counted.
class Crash : public Service {
protected:
    /// What is stored, and whether bob may reboot.
    using State = std::pair<std::map<std::string, int>, bool>;

    /// Runs one round undisturbed, to learn what each change leads to.
    Crash()
    {
        registerClass(L"Router", {L"Reboot"});
        addNE("NE=1", "Router");
        addNE("NE=2", "Router");
        createUser(admin(), L"bob");
        const auto begun = std::chrono::steady_clock::now();
        for (const auto& change : roundOfChanges(0)) {
            m_states.push_back(state());
            change();
        }
        // This includes the time that state() takes between the changes.
        m_roundTime = std::chrono::steady_clock::now() - begun;
        // The last change must lead back to the first state, or stateAfter could not wrap around.
        EXPECT_EQ(state(), m_states.front());
    }

    // The counts come from the database and the right from the service, so after a start this also
    // tells what the service loaded.
    static State state()
    {
        const auto answers =
            own(AccessManagerSingleton::instance()->checkUserAccess(L"bob", toSequence<AccessInfoSeq>({kReboot})));
        return {rowCounts(pool()), answers[0] == 1};
    }

    // With the 15 changes of a round, 15 changes lead back to m_states[0], and 17 lead to
    // m_states[2].
    const State& stateAfter(std::size_t changes) const { return m_states[changes % m_states.size()]; }
    void makeChange(std::size_t number) const
    {
        // Round 0 belongs to the constructor, so number 0 is the first change of round 1, and
        // number 17 is the third of round 2.
        roundOfChanges(1 + number / m_states.size())[number % m_states.size()]();
    }

    /// Has another process go on from that change and kills it. Gives the number of changes that it acknowledged.
    std::size_t changesUntilKilled(std::size_t first, std::chrono::nanoseconds lifetime)
    {
        // The child runs a service of its own on the same database, and fork carries over only the
        // calling thread, so this process stops its service first.
        stop();
        int channel[2];
        // When pipe fails there is no fork, and -1 stands for either failure, with errno still
        // telling which.
        const pid_t child = ::pipe(channel) == 0 ? ::fork() : -1;
        if (child == -1) {
            throw std::system_error(errno, std::generic_category());
        }
        if (child == 0) {
            changeForEver(first, channel[1]);
        }
        ::close(channel[1]);

        char sign = 0;
        // The lifetime is counted from this sign, so that the kill falls among the changes and not
        // into the start.
        EXPECT_TRUE(awaitInput(channel[0], std::chrono::steady_clock::now() + kSignBound) &&
                    ::read(channel[0], &sign, 1) == 1)
            << "the service did not start";
        std::this_thread::sleep_for(lifetime);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child whose change threw has left through _exit, and its status then shows an exit
        // instead of the signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a change failed";

        std::size_t acknowledged = 0;
        // What the child wrote stays readable after its death. The loop ends because both writing
        // ends are closed by now, this process's own included.
        while (::read(channel[0], &sign, 1) == 1) {
            ++acknowledged;
        }
        ::close(channel[0]);
        return acknowledged;
    }

    std::vector<State> m_states; ///< before each change
    std::chrono::nanoseconds m_roundTime{};

private:
    /// Writes one byte when the service has started, and one after each change.
    [[noreturn]] void changeForEver(std::size_t next, int channel)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        try {
            start();
            // The first byte is the sign of the start. The byte for a change is written only after
            // the change has returned, so a kill in between leaves one finished change
            // unacknowledged.
            while (::write(channel, "!", 1) == 1) {
                makeChange(next++);
            }
        } catch (...) {
            // The parent tells this end from the one that it causes.
        }
        ::_exit(EXIT_FAILURE);
    }
};

TEST_F(Crash, AKilledServiceKeepsEveryAcknowledgedChangeAndNoHalfOfOne)
{
    constexpr int kKills = 12;
    std::mt19937_64 random(std::random_device{}());
    std::size_t done = 0;
    for (int kills = 0; kills < kKills && !HasFailure(); ++kills) {
        // The remainder keeps each lifetime below the length of one round. Each child goes on
        // where the last one was stopped.
        done += changesUntilKilled(done, std::chrono::nanoseconds(random() % m_roundTime.count()));

        start();
        const State found = state();
        // The change after the last acknowledged one may have been stored just before the kill, so
        // two states are right, but nothing between them.
        EXPECT_THAT(found, AnyOf(stateAfter(done), stateAfter(done + 1))) << "in change " << done % m_states.size();
        // Adds one when that unacknowledged change was stored, so that the next child does not
        // make it again.
        done += found != stateAfter(done);
    }
}

// A random kill seldom hits the moment between two statements; this looks at every one of them.
TEST_F(Crash, BetweenAnyTwoStatementsTheDatabaseHoldsAWholeState)
{
    // A connection of its own sees only what is committed, and its queries do not run into the
    // hook, which is set on the service's pool.
    NerbDBConnPool onlooker(database.address(), 1, 1);
    for (std::size_t change = 0; change < m_states.size(); ++change) {
        pool()->setStatementHook([&, change](std::string_view sql) {
            EXPECT_THAT(rowCounts(&onlooker), AnyOf(stateAfter(change).first, stateAfter(change + 1).first))
                << "in change " << change << ", before " << sql;
        });
        makeChange(change);
    }
    // The hook refers to the onlooker, which ends with this test.
    pool()->setStatementHook({});
}

// The tests stop and freeze the server, so they have one of their own. As the first base it is
// there before the service and outlasts it.
class DatabaseOutage : protected OwnPostgres, public Service {};

TEST_F(DatabaseOutage, ChangesFailCleanlyWhileTheServerIsDownAndWorkAgainAfterwards)
{
    registerClass(L"Router", {L"Reboot"});
    addNE("NE=1", "Router");
    const std::int32_t group = createGroup(admin(), L"Operators");
    const auto alice = login(userIn(admin(), L"alice", {L"Operators"}));
    grant(admin(), group, kReboot);
    settle();

    controlServer("stop");
    EXPECT_EQ(refusalOf([&] { revoke(admin(), group, kReboot); }), "SM_DB_ERROR");
    EXPECT_EQ(refusalOf([&] { createGroup(admin(), L"Latecomers"); }), "SM_MIT_ERROR");
    EXPECT_EQ(refusalOf([&] { createUser(admin(), L"bob"); }), "SM_DB_ERROR");
    // The refused revoke must not have touched the caches. This check and the new login are
    // answered while the server is down.
    EXPECT_TRUE(may(alice, kReboot));
    EXPECT_TRUE(may(login(L"alice"), kReboot));
    settle();

    controlServer("restart");
    revoke(admin(), group, kReboot);
    EXPECT_FALSE(may(alice, kReboot));

    // This time no call has noticed that the connections are lost.
    controlServer("restart");
    // Both names were refused during the outage, so this also shows that the failed attempts left
    // nothing behind.
    userIn(admin(), L"bob", {L"Operators"});
    createGroup(admin(), L"Latecomers");

    restart();
    // Bob is in the group, so only a revoke that was really stored keeps him out after the
    // restart.
    EXPECT_FALSE(may(login(L"bob"), kReboot));
}

/// A stop waits for a frozen server once, to store the sessions: the server frees the claim on the database itself.
TEST_F(DatabaseOutage, AStopOnAFrozenServerWaitsForItOnce)
{
    constexpr auto kDeadline = 3s;
    setSetting("databaseparam/sm_dbase/lockTimeout", "1");
    setSetting("databaseparam/sm_dbase/statementTimeout", std::to_string(kDeadline.count()));
    restart();
    // Gives the stop a session to store.
    login(userIn(admin(), L"alice"));
    settle();

    freeze();
    const auto began = std::chrono::steady_clock::now();
    stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    thaw();

    std::cout << fmt::format("[ figures ] a stop on a server frozen for a deadline of {} s: {} ms\n", kDeadline.count(),
                             took.count());
    // Two waits in a row would take at least 6 s, one takes about 3 s.
    EXPECT_LT(took, 2 * kDeadline);
    start();
    EXPECT_TRUE(isLive(admin()));
}

} // namespace
} // namespace Nerbsm::Testing
