// Everything at once, on eight threads. Most telling under ThreadSanitizer: PRESET=tsan ./test.sh -L system

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "access/AccessManagerImpl.h"
#include "framework/policy/PolicyNames.h"
#include "platform/os/Utf8.h"
#include "runtime/TimerHandler.h"
#include "runtime/service/SMAssistantImpl.h"
#include "support/Groups.h"
#include "support/Sessions.h"
#include "support/Sets.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

DomainManagerImpl& domain()
{
    return *DomainManagerSingleton::instance();
}

// The class, the NE and the access named here come into being in the Races constructor, which
// registers the class and adds the NE before a right to this request is contested.
const AccessInfo kReboot = request(L"Router", "NE=1", L"Reboot");

/// Times the calls of the races. A call still running at the deadline fails the test, which names every call then in
/// flight; if they have not returned a minute later either, the process ends, so that a hang cannot stop the run.
class Deadline {
public:
    // Measured from the start of a thread's outermost call, so nested calls share the ten seconds
    // of the call around them.
    static constexpr auto kLimit = 10s;
    // Counted from the poll that first saw the overrun, not from the start of the call. A call
    // begun at 0 s is reported at about 10 s and ends the process at about 70 s.
    static constexpr auto kGrace = 60s;

    // std::jthread hands its own stop token to a callable that accepts one, which is how its
    // destructor can end watch().
    Deadline() : m_watch([this](const std::stop_token& stop) { watch(stop); }) {}

    /// Runs `work` as the call `name`.
    template <class Work>
    decltype(auto) operator()(const std::string& name, Work&& work)
    {
        // The guard leaves the list when work() returns and also when it throws, so a refused call
        // is not taken for one that hangs.
        const InFlight call(*this, name);
        return work();
    }

private:
    using Clock = std::chrono::steady_clock;

    // The start is read from the steady clock, which the jumps that skipADay() makes on the
    // program's clock do not touch.
    struct Call {
        std::string name;
        Clock::time_point start;
    };

    // Enters a call in the list of the current thread for as long as the guard lives. It must be
    // destroyed on the thread that built it, since both ends look up the list by the current
    // thread's id.
    class InFlight {
    public:
        InFlight(Deadline& deadline, const std::string& name) : m_deadline(deadline)
        {
            const std::lock_guard lock(deadline.m_mutex);
            deadline.m_calls[std::this_thread::get_id()].push_back({name, Clock::now()});
        }
        ~InFlight()
        {
            const std::lock_guard lock(m_deadline.m_mutex);
            auto& calls = m_deadline.m_calls[std::this_thread::get_id()];
            // Guards on one thread are nested scopes, so the last entry is the one this guard
            // added.
            calls.pop_back();
            if (calls.empty()) {
                // A thread without calls has no entry at all. oldestStart() relies on this when it
                // takes the front of each list without asking whether there is one.
                m_deadline.m_calls.erase(std::this_thread::get_id());
            }
        }
        // A copy would remove a second entry on destruction, one that belongs to an outer call or
        // does not exist.
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        Deadline& m_deadline;
    };

    /// The calls of each thread, outermost first, and how long each has run.
    std::string inFlight(Clock::time_point now) const
    {
        // Reads m_calls without locking, because watch() already holds m_mutex, and a std::mutex
        // cannot be locked twice by one thread.
        std::ostringstream text;
        for (const auto& [thread, calls] : m_calls) {
            text << "\n  thread " << thread << ":";
            for (const Call& call : calls) {
                text << " " << call.name << " ("
                     << std::chrono::duration_cast<std::chrono::milliseconds>(now - call.start).count() << " ms)";
            }
        }
        return text.str();
    }

    // Looks at the first call of each thread only, since those nested in it began later. The
    // result is empty when no call is in flight. The caller must hold m_mutex.
    std::optional<Clock::time_point> oldestStart() const
    {
        std::optional<Clock::time_point> oldest;
        for (const auto& [thread, calls] : m_calls) {
            // For the first thread value_or() supplies the candidate itself, so the minimum needs
            // no special start value.
            oldest = std::min(oldest.value_or(calls.front().start), calls.front().start);
        }
        return oldest;
    }

    void watch(const std::stop_token& stop)
    {
        std::optional<Clock::time_point> overrunSince;
        while (!stop.stop_requested()) {
            // Sleeping before taking the lock leaves the calls free to come and go between polls.
            // A request to stop is noticed after one such sleep at most, apart from the wait for
            // the lock.
            std::this_thread::sleep_for(100ms);
            const std::lock_guard lock(m_mutex);
            const auto now = Clock::now();
            const auto oldest = oldestStart();
            // Once the oldest call is within the limit again the overrun is forgotten, so a later
            // one gets a report and a full grace period of its own.
            if (!oldest || now - *oldest < kLimit) {
                overrunSince.reset();
                continue;
            }
            if (!overrunSince) {
                overrunSince = now;
                // Reported once per overrun, as overrunSince is set from here on. The failure also
                // ends the loops of runFor(), which ask HasFailure().
                ADD_FAILURE() << "a call has run for more than " << kLimit.count() << " s; in flight:" << inFlight(now);
            } else if (now - *overrunSince > kGrace) {
                // Written straight to stderr, because abort() ends the process before the test
                // framework can report anything more.
                std::fprintf(stderr, "The calls did not return; in flight:%s\n", inFlight(now).c_str());
                std::abort();
            }
        }
    }

    // Guards m_calls, which the calling threads change while the watcher reads it.
    mutable std::mutex m_mutex;
    std::map<std::thread::id, std::vector<Call>> m_calls;
    // Declared last, so the thread starts when the mutex and the map exist, and is stopped and
    // joined before they are destroyed.
    std::jthread m_watch;
};

/// One operator's right to reboot, which one thread gives and takes while others ask for it.
class ContestedRight {
public:
    using Switch = std::function<void(bool granted)>;

    // The road is the way by which the right is given. It also serves as the name of the operator
    // whose token this is, and shows up in the names of the calls and in failures.
    ContestedRight(Deadline& deadline, std::wstring road, SecurityToken token, Switch set)
        : m_deadline(deadline), m_road(std::move(road)), m_token(std::move(token)), m_set(std::move(set))
    {
    }

    const SecurityToken& token() const { return m_token; }

    // Moves from one settled phase through a changing one to the next. From 0 (revoked) the
    // counter goes to 1 while granting and to 2 when granted; the next toggle passes 3 and reaches
    // 4, which is revoked again. Only one thread may toggle, or the phases would no longer
    // describe what is going on.
    void toggle()
    {
        // The counter moves before the change begins, so a check that overlaps the change sees
        // either an odd phase or two different values.
        const bool granting = ++m_phase % kPhases == kGranting;
        m_deadline((granting ? "granting by " : "revoking by ") + narrow(m_road), [&] { m_set(granting); });
        ++m_phase;
        // On the toggling thread no change can overlap this check, so its answer is compared after
        // each toggle, however busy the other checkers are.
        check();
    }

    /// A check that no change overlaps has exactly one right answer.
    void check() const
    {
        // The counter only grows and is reduced modulo kPhases on use. Equal values before and
        // after therefore mean that nothing changed in between, whereas a counter kept within 0 to
        // 3 would look the same after a full cycle.
        const unsigned phase = m_phase;
        const bool granted = m_deadline("checkAccess by " + narrow(m_road), [&] { return may(m_token, kReboot); });
        // With 2 before and after, the answer must be yes; with 4 twice, no. With 3, or with 2
        // before and 3 after, either answer may be right and is ignored.
        if (phase == m_phase && (phase % kPhases == kRevoked || phase % kPhases == kGranted)) {
            EXPECT_EQ(granted, phase % kPhases == kGranted) << narrow(m_road);
        }
    }

private:
    // Settled phases are even and changing ones odd, and kPhases is their number, 4. toggle() and
    // check() depend on this order.
    enum Phase : unsigned { kRevoked, kGranting, kGranted, kRevoking, kPhases };

    Deadline& m_deadline;
    const std::wstring m_road;
    // Taken once, at the login in contest(), and used from then on, so the same session has to see
    // each grant and revocation, even across a restart.
    const SecurityToken m_token;
    const Switch m_set;
    // Atomic because checkers read it while the toggling thread counts. It starts as revoked, so
    // the road handed in must not yet give the right.
    std::atomic<unsigned> m_phase = kRevoked;
};

// Sets up six contested rights, each reached by a different road, and runs tasks against them on
// threads of their own. The tasks share the rights, the administrator's token and the two lasting
// sets; what they create and delete besides has names that no other task uses.
class Races : public Service {
protected:
    using Task = std::function<void()>;

    Races()
    {
        // Comes first, since the steps below act with this token.
        m_admin = admin();
        registerClass(L"Router", {L"Reboot"});
        addSubnet("SN=1");
        addNE("NE=1", "Router", "SN=1");
        m_reboot = ids({idOfAccess(L"Router", L"Reboot")});
        m_devices = newDeviceSet(m_admin, L"Devices", {"NE=1"});
        m_operations = newOperationSet(m_admin, L"Operations", toVector(m_reboot));
        userIn(m_admin, L"visitor");
        contestGrants();
        contestSets();
    }

    /// Repeats each task on a thread of its own, until the time is over and each has run often enough.
    void runFor(std::chrono::seconds time, int fewestRounds)
    {
        // checkRights stands here twice so that checks overlap each other as well as changes. The
        // tasks that toggle or churn may stand here only once: they use a plain counter, fixed
        // names and phases that allow for a single thread.
        const Task tasks[] = {
            [&] { checkRights(); }, [&] { checkRights(); },     [&] { toggleRights(); }, [&] { comeAndGo(); },
            [&] { churnUsers(); },  [&] { churnSetsAndNEs(); }, [&] { reload(); },       [&] { letTimePass(); },
        };
        const auto end = std::chrono::steady_clock::now() + time;
        // Counts the tasks that have completed their fewest rounds, not the rounds themselves.
        std::atomic<std::size_t> satisfied = 0;
        const auto isOver = [&] {
            // A failure ends the races at once. Otherwise both conditions must hold, so runFor(0s,
            // 1) still gives each task one full round.
            return HasFailure() || (satisfied == std::size(tasks) && std::chrono::steady_clock::now() >= end);
        };
        // Declared after what the lambdas capture, so the threads are joined while all of it still
        // exists. That join is also what makes runFor() wait for the end of the races.
        std::vector<std::jthread> threads;
        for (const Task& task : tasks) {
            threads.emplace_back([&] {
                for (int round = 1; !isOver(); ++round) {
                    EXPECT_EQ(refusalOf(task), "") << "in task " << &task - tasks;
                    // The comparison is true in exactly one round of a task, so each task adds 1
                    // once.
                    satisfied += round == fewestRounds;
                }
            });
        }
    }

    // During the races most value lies in overlap; called after them, when nothing toggles, each
    // check has its answer compared.
    void checkRights() const
    {
        for (const ContestedRight& right : m_rights) {
            right.check();
        }
    }

    void restartAndRevive()
    {
        m_deadline("restart", [&] { restart(); });
        for (const SecurityToken& token : lastingTokens()) {
            // A failed assertion leaves only this method. The tests that call it in a loop stop by
            // asking HasFailure() themselves.
            ASSERT_TRUE(m_deadline("activeSession", [&] { return revives(token); }));
        }
    }

    /// Makes every timer due, the nightly ones too, and leaves the date as it is.
    static void skipADay()
    {
        // Going back a day first makes the advance of 24 hours end where the clock stood before.
        Clock::set(Clock::now() - kSecondsPerDay);
        Clock::advance(24h);
    }

private:
    /// Makes a group and an operator of that name, who is not yet its member.
    std::int32_t groupAndUser(const std::wstring& road)
    {
        createUser(m_admin, road);
        return createGroup(m_admin, road);
    }

    std::int32_t groupWithMember(const std::wstring& road)
    {
        const std::int32_t group = groupAndUser(road);
        addMembers(m_admin, group, {road});
        return group;
    }

    // Logs the operator in before the right is ever given, so the user must exist by then. The
    // callers see to that in the captures of their lambdas, which are evaluated before this body
    // runs.
    void contest(const std::wstring& road, ContestedRight::Switch set)
    {
        m_rights.emplace_back(m_deadline, road, login(road), std::move(set));
    }

    // Three roads without sets: an access record of the group, a policy of the group, and
    // membership of a group that holds the right all along.
    void contestGrants()
    {
        contest(L"row",
                [this, group = groupWithMember(L"row")](bool on) { (on ? grant : revoke)(m_admin, group, kReboot); });
        contest(L"policy", [this, group = groupByID(groupWithMember(L"policy"))](bool on) {
            const auto change = on ? &UserGroupManagerImpl::registerPolicy : &UserGroupManagerImpl::deregisterPolicy;
            (userGroups().*change)(m_admin, group, policiesOn(L"Router", {L"Reboot"}));
        });
        // Here the grant stays and the member comes and goes, so the operator must start outside
        // the group for the right to begin as revoked.
        const std::int32_t club = groupAndUser(L"membership");
        grant(m_admin, club, kReboot);
        contest(L"membership",
                [this, club](bool on) { (on ? addMembers : removeMembers)(m_admin, club, {L"membership"}); });
    }

    // Three roads through sets: the pair of sets granted to the group, the NE in the device set,
    // and the access in the operation set.
    void contestSets()
    {
        contest(L"pair", [this, group = groupWithMember(L"pair")](bool on) {
            const auto change = on ? &UserGroupManagerImpl::addGroupAccess : &UserGroupManagerImpl::delGroupAccess;
            (userGroups().*change)(m_admin, group, {}, pairOfSets(m_devices, m_operations));
        });
        // The set starts empty and its pair is granted for good, so the right depends on NE=1
        // being a member.
        const std::int32_t devices = newDeviceSet(m_admin, L"Contested devices");
        userGroups().addGroupAccess(m_admin, groupWithMember(L"member"), {}, pairOfSets(devices, m_operations));
        contest(L"member", [this, devices](bool on) {
            const auto change =
                on ? &DomainManagerImpl::addMembersOfDeviceSet : &DomainManagerImpl::delMembersOfDeviceSet;
            (domain().*change)(m_admin, devices, texts({"NE=1"}));
        });
        // The device side is the set of subnet SN=1, which contains NE=1 throughout; the right
        // depends on what the operation set holds.
        const std::int32_t operations = newOperationSet(m_admin, L"Contested operations");
        userGroups().addGroupAccess(m_admin, groupWithMember(L"access"), {},
                                    pairOfSets(deviceSetOfSubnet("SN=1"), operations));
        contest(L"access", [this, operations](bool on) {
            const auto change =
                on ? &DomainManagerImpl::addAccessOfOperationSet : &DomainManagerImpl::delAccessOfOperationSet;
            (domain().*change)(m_admin, operations, m_reboot);
        });
    }

    // The sessions that no task logs out. They are handed to the ticks of letTimePass() and have
    // to be revived after a restart.
    std::vector<SecurityToken> lastingTokens() const
    {
        std::vector<SecurityToken> tokens = toVector(m_rights, &ContestedRight::token);
        tokens.push_back(m_admin);
        return tokens;
    }

    void toggleRights()
    {
        for (ContestedRight& right : m_rights) {
            right.toggle();
        }
    }

    // Ends two sessions of one user in different ways: the first by its own logout, the second by
    // the administrator. Neither token may be live or revivable afterwards.
    void comeAndGo()
    {
        const auto leaving = m_deadline("login", [&] { return login(L"visitor"); });
        const auto kicked = m_deadline("login", [&] { return login(L"visitor"); });
        m_deadline("login with a wrong password", [&] { tryLogin(L"nobody", kWrongPassword); });
        longSeq_var results;
        m_deadline("releaseLocker", [&] {
            sessions().releaseLocker(m_admin, toSequence<UserNameSeq>({userNamed(L"nobody")}), results.out());
        });
        Nerbcommon::StringSeq_var tokens;
        m_deadline("getAllLoginSessions", [&] { own(sessions().getAllLoginSessions(m_admin, tokens.out())); });
        m_deadline("getLoginRec", [&] { own(sessions().getLoginRec(m_admin)); });

        m_deadline("logout", [&] { logout(leaving); });
        EXPECT_FALSE(m_deadline("checkToken", [&] { return isLive(leaving) || revives(leaving); }));
        // It may have been caught by the jump of the clock, and be asleep.
        if (m_deadline("logoutOtherBySessionid", [&] {
                // A refusal is tolerated here. Whether the token is dead is asked only when this
                // call went through.
                return refusalOf([&] { sessions().logoutOtherBySessionid(m_admin, sessionID(kicked)); });
            }).empty()) {
            EXPECT_FALSE(m_deadline("checkToken", [&] { return isLive(kicked) || revives(kicked); }));
        }
    }

    // Takes a user and a group through a whole life: granted, logged in, disabled, deleted. The
    // session must fall with the disabling, and the deletion must leave nothing to revive.
    void churnUsers()
    {
        const std::wstring name = L"temp" + std::to_wstring(++m_temporaries); // a deleted user's name is barred
        // The same group name is used in each round, which works because the round ends by
        // deleting the group.
        const std::int32_t group = m_deadline("createUserGroup", [&] { return createGroup(m_admin, L"Temporaries"); });
        m_deadline("grantAccess", [&] { grant(m_admin, group, kReboot); });
        const auto user = m_deadline("createUser", [&] { return userIn(m_admin, name, {L"Temporaries"}); });
        const auto temp = m_deadline("login", [&] { return login(user); });
        EXPECT_EQ(m_deadline("checkUserAccess",
                             [&] {
                                 return own(AccessManagerSingleton::instance()->checkUserAccess(
                                     name.c_str(), toSequence<AccessInfoSeq>({kReboot})))[0];
                             }),
                  1);
        m_deadline("setAccountValidity", [&] { users().setAccountValidity(m_admin, userNamed(name), false); });
        EXPECT_FALSE(m_deadline("checkToken", [&] { return isLive(temp); }));
        m_deadline("deleteUser", [&] { users().deleteUser(m_admin, toSequence<UserNameSeq>({userNamed(name)})); });
        EXPECT_FALSE(m_deadline("activeSession", [&] { return revives(temp); }));
        m_deadline("deleteUserGroup", [&] { userGroups().deleteUserGroup(m_admin, groupByID(group)); });
    }

    // Builds and removes a subnet, an NE and two sets under fixed names, so each round must clear
    // away what the next one creates again. NE=2 moves out of SN=2 before that subnet is removed.
    void churnSetsAndNEs()
    {
        m_deadline("subnet added", [&] { addSubnet("SN=2", "SN=1"); });
        m_deadline("NE added", [&] { addNE("NE=2", "Router", "SN=2", "visitor"); });
        const std::int32_t devices =
            m_deadline("createDeviceSet", [&] { return newDeviceSet(m_admin, L"Passing devices", {"NE=2"}); });
        const std::int32_t operations = m_deadline(
            "createOperationSet", [&] { return newOperationSet(m_admin, L"Passing operations", toVector(m_reboot)); });
        // The passing sets go inside the very pair that the "pair" road grants and revokes
        // meanwhile, and are later deleted without being taken out first.
        m_deadline("addSOGToSOG", [&] { domain().addSOGToSOG(m_admin, m_devices, ids({devices})); });
        m_deadline("addOPGToOPG", [&] { domain().addOPGToOPG(m_admin, m_operations, ids({operations})); });
        EXPECT_EQ(m_deadline("NE moved", [&] { return inventory().move("NE=2", "SN=1"); }), 0);
        EXPECT_EQ(m_deadline("NE removed", [&] { return inventory().remove("NE=2"); }), 0);
        EXPECT_EQ(m_deadline("subnet removed", [&] { return inventory().remove("SN=2"); }), 0);
        m_deadline("deleteDeviceSet",
                   [&] { domain().deleteDeviceSet(m_admin, deviceSetRecord(L"Passing devices", devices)); });
        m_deadline("deleteOperationSet", [&] {
            domain().deleteOperationSet(m_admin, operationSetRecord(L"Passing operations", SO_MO, operations));
        });
    }

    // Rereads configuration and caches while rights change, so that a cache filled from an
    // outdated reading would show up in the checks as a wrong right.
    void reload()
    {
        SMAssistantImpl& assistant = *SMAssistantSingleton::instance();
        m_deadline("reloadConfig", [&] { assistant.docommand(L"reloadConfig;"); });
        // Uses the service token, because this operation refuses even the super user, as the
        // reLoad3AConf step of the story expects.
        m_deadline("reLoad3AConf", [&] { domain().reLoad3AConf(serviceToken()); });
        m_deadline("setSecurityPolicy", [&] {
            domain().setSecurityPolicy(
                m_admin, toSequence<PolicyPairSeq>({PolicyPair{ACCOUNT_POLICY, Policy::kMaxLoginRetryNum, 3}}));
        });
        EXPECT_TRUE(m_deadline("refreshAllImportData", [&] { return domain().refreshAllImportData(m_admin); }));
        EXPECT_EQ(m_deadline("refreshUserAndGroupCache", [&] { return domain().refreshUserAndGroupCache(); }), 0);
        EXPECT_EQ(m_deadline("refreshOprSetCache", [&] { return domain().refreshOprSetCache(); }), 0);
        EXPECT_EQ(m_deadline("refreshUserGroupRightCache", [&] { return domain().refreshUserGroupRightCache(); }), 0);
        m_deadline("refreshIDGenerator", [&] { domain().refreshIDGenerator(); });
        m_deadline("dump", [&] { assistant.dump(L"dump SessionCenter"); });
    }

    void letTimePass()
    {
        m_deadline("ticks", [&] { tickFor(10s, lastingTokens()); });
        skipADay();
        m_deadline("ticks after a day", [&] { tickFor(10s, lastingTokens()); });
    }

    // Declared before m_rights, whose elements keep a reference to it.
    Deadline m_deadline;
    SecurityToken m_admin;
    longSeq m_reboot;
    std::int32_t m_devices = 0;
    std::int32_t m_operations = 0;
    // A plain int suffices, as only churnUsers() touches it, on one thread.
    int m_temporaries = 0;
    // A ContestedRight holds an atomic and cannot be moved. A deque can grow at its end without
    // moving its elements, which a vector could not.
    std::deque<ContestedRight> m_rights;
};

TEST_F(Races, NoCheckSeesARightThatHasBeenRevoked)
{
    runFor(4s, 5);

    checkRights();
    // The checks are repeated after the restart, so the rights must also be the same when they
    // have been loaded anew.
    restartAndRevive();
    checkRights();
}

TEST_F(Races, StoppingWithTimersDueAndTheWorkerBusyIsClean)
{
    for (int stops = 0; stops < 3 && !HasFailure(); ++stops) {
        runFor(0s, 1);
        // These logins and logouts come right before the restart and are not waited for, so the
        // stop finds their work still fresh.
        for (int queued = 0; queued < 20; ++queued) {
            logout(login(L"visitor"));
        }
        skipADay();

        restartAndRevive();
        checkRights();
    }
}

/// The races again and again for about a minute, with restarts between them: no call may wait for long, and no
/// check may see a right that has been revoked.
TEST_F(Races, EveryCallReturnsInTimeThroughAMinuteOfRaces)
{
    // Five rounds of at least ten seconds each, given up early once something has failed.
    for (int round = 0; round < 5 && !HasFailure(); ++round) {
        runFor(10s, 5);
        restartAndRevive();
        checkRights();
    }
}

} // namespace
} // namespace Nerbsm::Testing
