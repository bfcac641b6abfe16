// Everything at once, on eight threads. Most telling under ThreadSanitizer: PRESET=tsan ./test.sh -L system

#include <atomic>
#include <deque>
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

const AccessInfo kReboot = request(L"Router", "NE=1", L"Reboot");

/// One operator's right to reboot, which one thread gives and takes while others ask for it.
class ContestedRight {
public:
    using Switch = std::function<void(bool granted)>;

    ContestedRight(std::wstring road, SecurityToken token, Switch set)
        : m_road(std::move(road)), m_token(std::move(token)), m_set(std::move(set))
    {
    }

    const SecurityToken& token() const { return m_token; }

    void toggle()
    {
        const bool granting = ++m_phase % kPhases == kGranting;
        m_set(granting);
        ++m_phase;
        check();
    }

    /// A check that no change overlaps has exactly one right answer.
    void check() const
    {
        const unsigned phase = m_phase;
        const bool granted = may(m_token, kReboot);
        if (phase == m_phase && (phase % kPhases == kRevoked || phase % kPhases == kGranted)) {
            EXPECT_EQ(granted, phase % kPhases == kGranted) << narrow(m_road);
        }
    }

private:
    enum Phase : unsigned { kRevoked, kGranting, kGranted, kRevoking, kPhases };

    const std::wstring m_road;
    const SecurityToken m_token;
    const Switch m_set;
    std::atomic<unsigned> m_phase = kRevoked;
};

class Races : public Service {
protected:
    using Task = std::function<void()>;

    Races()
    {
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
        const Task tasks[] = {
            [&] { checkRights(); }, [&] { checkRights(); },     [&] { toggleRights(); }, [&] { comeAndGo(); },
            [&] { churnUsers(); },  [&] { churnSetsAndNEs(); }, [&] { reload(); },       [&] { letTimePass(); },
        };
        const auto end = std::chrono::steady_clock::now() + time;
        std::atomic<std::size_t> satisfied = 0;
        const auto isOver = [&] {
            return HasFailure() || (satisfied == std::size(tasks) && std::chrono::steady_clock::now() >= end);
        };
        std::vector<std::jthread> threads;
        for (const Task& task : tasks) {
            threads.emplace_back([&] {
                for (int round = 1; !isOver(); ++round) {
                    EXPECT_EQ(refusalOf(task), "") << "in task " << &task - tasks;
                    satisfied += round == fewestRounds;
                }
            });
        }
    }

    void checkRights() const
    {
        for (const ContestedRight& right : m_rights) {
            right.check();
        }
    }

    void restartAndRevive()
    {
        restart();
        for (const SecurityToken& token : lastingTokens()) {
            ASSERT_TRUE(revives(token));
        }
    }

    /// Makes every timer due, the nightly ones too, and leaves the date as it is.
    static void skipADay()
    {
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

    void contest(const std::wstring& road, ContestedRight::Switch set)
    {
        m_rights.emplace_back(road, login(road), std::move(set));
    }

    void contestGrants()
    {
        contest(L"row",
                [this, group = groupWithMember(L"row")](bool on) { (on ? grant : revoke)(m_admin, group, kReboot); });
        contest(L"policy", [this, group = groupByID(groupWithMember(L"policy"))](bool on) {
            const auto change = on ? &UserGroupManagerImpl::registerPolicy : &UserGroupManagerImpl::deregisterPolicy;
            (userGroups().*change)(m_admin, group, policiesOn(L"Router", {L"Reboot"}));
        });
        const std::int32_t club = groupAndUser(L"membership");
        grant(m_admin, club, kReboot);
        contest(L"membership",
                [this, club](bool on) { (on ? addMembers : removeMembers)(m_admin, club, {L"membership"}); });
    }

    void contestSets()
    {
        contest(L"pair", [this, group = groupWithMember(L"pair")](bool on) {
            const auto change = on ? &UserGroupManagerImpl::addGroupAccess : &UserGroupManagerImpl::delGroupAccess;
            (userGroups().*change)(m_admin, group, {}, pairOfSets(m_devices, m_operations));
        });
        const std::int32_t devices = newDeviceSet(m_admin, L"Contested devices");
        userGroups().addGroupAccess(m_admin, groupWithMember(L"member"), {}, pairOfSets(devices, m_operations));
        contest(L"member", [this, devices](bool on) {
            const auto change =
                on ? &DomainManagerImpl::addMembersOfDeviceSet : &DomainManagerImpl::delMembersOfDeviceSet;
            (domain().*change)(m_admin, devices, texts({"NE=1"}));
        });
        const std::int32_t operations = newOperationSet(m_admin, L"Contested operations");
        userGroups().addGroupAccess(m_admin, groupWithMember(L"access"), {},
                                    pairOfSets(deviceSetOfSubnet("SN=1"), operations));
        contest(L"access", [this, operations](bool on) {
            const auto change =
                on ? &DomainManagerImpl::addAccessOfOperationSet : &DomainManagerImpl::delAccessOfOperationSet;
            (domain().*change)(m_admin, operations, m_reboot);
        });
    }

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

    void comeAndGo() const
    {
        const auto leaving = login(L"visitor");
        const auto kicked = login(L"visitor");
        tryLogin(L"nobody", kWrongPassword);
        longSeq_var results;
        sessions().releaseLocker(m_admin, toSequence<UserNameSeq>({userNamed(L"nobody")}), results.out());
        Nerbcommon::StringSeq_var tokens;
        own(sessions().getAllLoginSessions(m_admin, tokens.out()));
        own(sessions().getLoginRec(m_admin));

        logout(leaving);
        EXPECT_FALSE(isLive(leaving) || revives(leaving));
        // It may have been caught by the jump of the clock, and be asleep.
        if (refusalOf([&] { sessions().logoutOtherBySessionid(m_admin, sessionID(kicked)); }).empty()) {
            EXPECT_FALSE(isLive(kicked) || revives(kicked));
        }
    }

    void churnUsers()
    {
        const std::wstring name = L"temp" + std::to_wstring(++m_temporaries); // a deleted user's name is barred
        const std::int32_t group = createGroup(m_admin, L"Temporaries");
        grant(m_admin, group, kReboot);
        const auto temp = login(userIn(m_admin, name, {L"Temporaries"}));
        EXPECT_EQ(own(AccessManagerSingleton::instance()->checkUserAccess(name.c_str(),
                                                                          toSequence<AccessInfoSeq>({kReboot})))[0],
                  1);
        users().setAccountValidity(m_admin, userNamed(name), false);
        EXPECT_FALSE(isLive(temp));
        users().deleteUser(m_admin, toSequence<UserNameSeq>({userNamed(name)}));
        EXPECT_FALSE(revives(temp));
        userGroups().deleteUserGroup(m_admin, groupByID(group));
    }

    void churnSetsAndNEs() const
    {
        addSubnet("SN=2", "SN=1");
        addNE("NE=2", "Router", "SN=2", "visitor");
        const std::int32_t devices = newDeviceSet(m_admin, L"Passing devices", {"NE=2"});
        const std::int32_t operations = newOperationSet(m_admin, L"Passing operations", toVector(m_reboot));
        domain().addSOGToSOG(m_admin, m_devices, ids({devices}));
        domain().addOPGToOPG(m_admin, m_operations, ids({operations}));
        EXPECT_EQ(inventory().move("NE=2", "SN=1"), 0);
        EXPECT_EQ(inventory().remove("NE=2"), 0);
        EXPECT_EQ(inventory().remove("SN=2"), 0);
        domain().deleteDeviceSet(m_admin, deviceSetRecord(L"Passing devices", devices));
        domain().deleteOperationSet(m_admin, operationSetRecord(L"Passing operations", SO_MO, operations));
    }

    void reload() const
    {
        SMAssistantImpl& assistant = *SMAssistantSingleton::instance();
        assistant.docommand(L"reloadConfig;");
        domain().reLoad3AConf(serviceToken());
        domain().setSecurityPolicy(
            m_admin, toSequence<PolicyPairSeq>({PolicyPair{ACCOUNT_POLICY, Policy::kMaxLoginRetryNum, 3}}));
        EXPECT_TRUE(domain().refreshAllImportData(m_admin));
        EXPECT_EQ(domain().refreshUserAndGroupCache(), 0);
        EXPECT_EQ(domain().refreshOprSetCache(), 0);
        EXPECT_EQ(domain().refreshUserGroupRightCache(), 0);
        domain().refreshIDGenerator();
        assistant.dump(L"dump SessionCenter");
    }

    void letTimePass()
    {
        tickFor(10s, lastingTokens());
        skipADay();
        tickFor(10s, lastingTokens());
    }

    SecurityToken m_admin;
    longSeq m_reboot;
    std::int32_t m_devices = 0;
    std::int32_t m_operations = 0;
    int m_temporaries = 0;
    std::deque<ContestedRight> m_rights;
};

TEST_F(Races, NoCheckSeesARightThatHasBeenRevoked)
{
    runFor(4s, 5);

    checkRights();
    restartAndRevive();
    checkRights();
}

TEST_F(Races, StoppingWithTimersDueAndTheWorkerBusyIsClean)
{
    for (int stops = 0; stops < 3 && !HasFailure(); ++stops) {
        runFor(0s, 1);
        for (int queued = 0; queued < 20; ++queued) {
            logout(login(L"visitor"));
        }
        skipADay();

        restartAndRevive();
        checkRights();
    }
}

} // namespace
} // namespace Nerbsm::Testing
