/*
 * Makes single database statements fail, one after another, and checks that the service reports
 * the failure and that its caches still agree with what is stored. The main fixture plays a story
 * step by step: it saves the tables, runs a step with its first statement failing, then its second
 * and so on, compares pictures of the tables and of the service's answers from before and after,
 * and goes back to the saved state where needed. Statements are counted by thread, because a
 * worker writes journals beside the caller. The steps build on each other and must run in order,
 * and the worker's thread has to be learnt again after each restart. Two shorter tests deal with a
 * session row that could not be deleted and with a lock that another connection holds.
 */
#include <future>
#include <thread>

#include "access/AccessManagerImpl.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/sql/NerbDBConnPool.h"
#include "session/acl/ACLManager.h"
#include "session/remote/Servers.h"
#include "statictype/SecurityObjectCache.h"
#include "support/Accounts.h"
#include "support/DatabaseTest.h"
#include "support/Groups.h"
#include "support/Sessions.h"
#include "support/Sets.h"
#include "support/Topology.h"
#include "support/Users.h"
#include "system/Story.h"

namespace Nerbsm::Testing {
namespace {

/// Texts by their subject.
using Picture = std::map<std::string, std::string>;
using Subjects = std::vector<std::string>;

/// The subjects in which two pictures differ.
Subjects differences(Picture left, Picture right)
{
    // Holds the subjects of both sides, so that one found only on the right is compared too.
    Picture both = left;
    both.insert(right.begin(), right.end());
    Subjects subjects;
    for (const auto& [subject, text] : both) {
        // The pictures are copies, so looking up a missing subject may add it as an empty text. A
        // subject that is missing on one side and empty on the other is therefore no difference.
        if (left[subject] != right[subject]) {
            subjects.push_back(subject);
        }
    }
    return subjects;
}

/// What is only remembered of sessions, logins and deleted users.
constexpr const char* kJournals[] = {"tbl_SessionTable", "tbl_SMLoginRec", "tbl_DeletedUser"};

/// A change may succeed without a read, or without its entry in a journal.
bool isDispensable(const std::string& statement)
{
    return statement.starts_with("select") ||
           std::ranges::any_of(kJournals, [&](const char* table) { return statement.find(table) != statement.npos; });
}

/// The tables, without the journals and the times of logins.
Picture storedData()
{
    Picture tables;
    for (const auto& [table, rows] : DatabaseTest::contents()) {
        tables[table] = fmt::format("{}", fmt::join(rows, "\n"));
    }
    // The raw rows hold the times of logins, which differ from run to run. The settings of each
    // user, in the order of the ids, take their place.
    tables["tbl_SMUser"].clear();
    std::map<std::int32_t, SMUserInfo> users;
    SMDBEngine::getAllUserCacheInfo(users);
    for (const auto& [id, user] : users) {
        tables["tbl_SMUser"] += settingsOf(user);
    }
    for (const char* journal : kJournals) {
        tables.erase(journal);
    }
    return tables;
}

// Tells whether an event claims that something was changed. A deletion that lists no sets claims
// nothing.
bool announcesChange(const EventRecorder::Event& event)
{
    const SMEventType type{event.mainType, event.subType};
    if (type == SMEvent::kDeviceSetsDeleted) {
        return event.payload<DeviceSetSeq>().length() > 0;
    }
    if (type == SMEvent::kOperationSetsDeleted) {
        return event.payload<OperationSetSeq>().length() > 0;
    }
    // Some steps log in or refresh beside their change, and a timer lists the live sessions.
    return type != SMEvent::kUserLoggedIn && type != SMEvent::kImportedDataReloaded && type != SMEvent::kLiveSessions;
}

// Three elements with three accesses each give nine requests, always in the same order, so that
// the marshalled answers can be compared as texts.
AccessInfoSeq everyRequest()
{
    AccessInfoSeq requests;
    for (const char* oid : {"NE=1", "NE=2", "NE=3"}) {
        for (const wchar_t* access : {L"MANAGED_RIGHT", kReboot, kConfigure}) {
            append(requests, request(kRouter, oid, access));
        }
    }
    return requests;
}

// Adds the answers about each user that the cache knows, under subjects such as "rights of bob". A
// user who vanishes takes his subjects with him, which shows as a difference.
void askAboutUsers(Picture& answers, const SecurityToken& by)
{
    for (const auto& [id, user] : SMManagerBase::getSMCacheMgr()->getAllUsersMap()) {
        const std::string of = " of " + narrow(user.userName);
        answers["account" + of] = settingsOf(user);
        answers["groups" + of] =
            fmt::format("{}", fmt::join(SMManagerBase::getSMCacheMgr()->getGroupIDsByUser(user.userName), ","));
        answers["rights" + of] =
            marshalled(own(AccessManagerSingleton::instance()->checkAccessByUserID(id, everyRequest())));
        answers["NE users" + of] = marshalled(own(users().getNEUserInfo(by, userNamed(user.userName), {})));
        for (const char* terminal : {kTerminal, "198.51.100.7", "203.0.113.7"}) {
            answers[terminal + of] = ACLManagerSingleton::instance()->checkLoginIPValid(id, terminal) ? "yes" : "no";
        }
    }
}

void askAboutGroups(Picture& answers, const SecurityToken& by)
{
    for (const auto& [groupID, group] : SMManagerBase::getSMCacheMgr()->getAllGroupsMap()) {
        const std::int32_t id = groupID;
        const std::string of = " of " + narrow(group.groupName);
        answers["data" + of] = fmt::format("{} {} {}", id, narrow(group.description), group.maxSession);
        DevOprAccStruct_var sets;
        userGroups().getDevOprAccByGroup(by, id, sets.out());
        answers["sets" + of] = marshalled(sets.in());
        // The query may be refused for a group. Its subject is then left out, which differences()
        // treats like an empty answer.
        Nerbcommon::StringSeq_var ports;
        refusalOf([&] {
            userGroups().queryGroupSubRes(by, groupByID(id), "NE=1", 0, ports.out());
            answers["ports" + of] = marshalled(ports.in());
        });
    }
}

void askAboutDomain(Picture& answers, const SecurityToken& by)
{
    const DomainManagerImpl& domain = *DomainManagerSingleton::instance();
    DeviceSetAllInfoExSeq_var deviceSets;
    domain.getDeviceSetByCondition(by, 0, "1", deviceSets.out());
    answers["device sets"] = marshalled(deviceSets.in());
    AuthInfoSeq_var grants;
    domain.getAccessAndGroupRel(by, grants.out());
    answers["grants"] = marshalled(grants.in());
    answers["policies"] = marshalled(SMPolicyCacheMgrSingleton::instance()->getSMPolicy());
    answers["NE users"] = marshalled(own(domain.queryNEUser(by)));

    const DevOprSetManager& sets = *DevOprSetManagerSingleton::instance();
    std::vector<SMOperationSetBasicInfo> operationSets;
    std::map<std::int32_t, std::set<std::int32_t>> accesses;
    sets.getAllOprSetInfo(operationSets);
    sets.getOprSetIDAndAccessIDMap(accesses);
    for (const SMOperationSetBasicInfo& set : operationSets) {
        std::set<std::int32_t> parents;
        sets.getParentOPGsByOPG(set.ID, parents);
        // Access ids and parents are kept in ordered sets, so equal contents print equally. A set
        // without accesses gets an empty one from the map.
        answers["operation set " + narrow(set.Name)] =
            narrow(set.Desc) + testing::PrintToString(std::pair(accesses[set.ID], parents));
    }
    // The name stays empty for a subnet without a device set, and expectTheSubnetToBeReconciled
    // relies on that.
    for (const char* subnet : {"SN=1", "SN=2"}) {
        S_DeviceSet set;
        sets.getEAMDevSetByOriginalID(subnet, set);
        answers[std::string("set of ") + subnet] = narrow(set.Name);
    }
    for (const char* oid : {"NE=1", "NE=2", "NE=3", "SN=2", "Weekly"}) {
        const objValue* type = SecurityObjectCacheSingleton::instance()->findClassOf(oid);
        answers[std::string("class of ") + oid] = type ? narrow(type->className) : "";
    }
}

// Plays each step with faults and compares two pictures: storedData(), read from the tables, and
// answers(), given by the running service. An agreement of the answers across a restart shows that
// the caches held what was stored.
class DatabaseFailure : public Story {
protected:
    DatabaseFailure() : m_operator(learnTheWorker([] { return login(kOperator); })) {}

    /// What the service says from its caches.
    Picture answers()
    {
        Picture picture;
        askAboutUsers(picture, director());
        askAboutGroups(picture, director());
        askAboutDomain(picture, director());
        picture["rights of a live session"] =
            marshalled(own(AccessManagerSingleton::instance()->checkAccess(m_operator, everyRequest())));
        return picture;
    }

    // A restart makes the known thread id useless. With an outdated one no fault would hit the
    // worker, and its loop would end at once without testing anything.
    void startAgain()
    {
        restart();
        m_operator = learnTheWorker([] { return login(kOperator); });
        director();
    }

    // The first picture comes from caches that lived through the change, the second from caches
    // just loaded from the database.
    void expectTheSameAnswersAfterARestart()
    {
        const Picture before = answers();
        startAgain();
        EXPECT_THAT(differences(before, answers()), testing::IsEmpty()) << "changed by a restart";
    }

    /// Fails each statement of the worker's that follows the step, and then each of the step's own, in turn and from
    /// the same state; then lets it happen.
    void failEachStatement(const Step& step)
    {
        save();
        const Picture storedBefore = storedData();
        const Picture answersBefore = answers();
        // This step is not of the kind None, so the worker's loop ends with a rewind and the loop
        // below starts from the saved state.
        std::set<Subjects> changesOfSuccesses = failEachStatementOfTheWorker(step, storedBefore);
        // The number grows until the step has no such statement. A step with four statements is
        // run five times, the fifth time undisturbed.
        for (int statement = 1;; ++statement) {
            const Attempt attempt = attemptWithFault(step, statement, Thread::Caller);
            SCOPED_TRACE(fmt::format("statement {}: {}", statement, attempt.failedStatement));
            const Subjects changed = differences(storedBefore, storedData());
            if (attempt.failedStatement.empty()) {
                EXPECT_EQ(attempt.refusal, step.answer);
                // Each run that succeeded in spite of a failed statement must have changed the
                // same tables as the undisturbed one.
                EXPECT_THAT(changesOfSuccesses, testing::Each(changed)) << "a success left something out";
                // The undisturbed run is not taken back, because the next step of the story builds
                // on it.
                return expectTheSameAnswersAfterARestart();
            }

            if (attempt.refusal.empty()) {
                // The step claimed success, so the statement that failed must be one that it can
                // do without.
                EXPECT_TRUE(isDispensable(attempt.failedStatement));
                changesOfSuccesses.insert(changed);
            } else if (changed.empty()) {
                // A refused step that changed nothing must not have told anybody of a change, by
                // event or by audit record.
                EXPECT_THAT(attempt.announced, testing::IsEmpty());
            } else {
                // Only a step that is not atomic may be refused and still leave some of its work
                // stored.
                EXPECT_NE(step.effect, Effect::Atomic) << "half done: " << testing::PrintToString(changed);
            }

            if (changed.empty()) {
                // Nothing was stored, so the caches must not have moved either, and that shows
                // without a restart.
                EXPECT_THAT(differences(answersBefore, answers()), testing::IsEmpty()) << "changed by the failure";
            } else if (step.effect == Effect::Followed) {
                expectTheSubnetToBeReconciled();
            } else {
                expectTheSameAnswersAfterARestart();
            }
            // A rewind costs a restart and is skipped when nothing changed. A followed step is
            // always taken back, because it may have changed the inventory, which the tables do
            // not show.
            if (!changed.empty() || step.effect == Effect::Followed) {
                rewind();
            }
        }
    }

    /// The worker only journals what a step did: the step succeeds as it would, and a restart agrees with the caches.
    /// Each statement that the worker runs after the step fails in turn, from the same state. A step that changes
    /// nothing is then left done, and any other taken back. Gives what each failure left changed.
    std::set<Subjects> failEachStatementOfTheWorker(const Step& step, const Picture& storedBefore)
    {
        std::set<Subjects> changes;
        for (int statement = 1;; ++statement) {
            const Attempt attempt = attemptWithFault(step, statement, Thread::Worker);
            SCOPED_TRACE(fmt::format("worker's statement {}: {}", statement, attempt.failedStatement));
            // The caller must not notice the worker's failure: each attempt gives the answer of an
            // undisturbed step.
            EXPECT_EQ(attempt.refusal, step.answer);
            if (attempt.failedStatement.empty()) {
                // The caller's statements are still to be tested for such a step, from the saved
                // state. A step of the kind None is finished here and stays done.
                if (step.effect != Effect::None) {
                    rewind();
                }
                return changes;
            }
            changes.insert(differences(storedBefore, storedData()));
            // This has to be asked before the restart, to learn whether the step itself ended the
            // session.
            const bool ended = !isLive(attempt.by);
            expectTheSameAnswersAfterARestart();
            if (ended) {
                // The session must not be woken from a row that the worker failed to delete.
                EXPECT_EQ(refusalOf([&] { own(sessions().activeSession(attempt.by, kTerminal)); }), "SM_INVALID_TOKEN")
                    << "an ended session came back";
            }
            rewind();
        }
    }

    /// Plays a step that changes nothing, failing the worker's statements after it on the way.
    void playFailingTheWorker(const Step& step)
    {
        save();
        const Picture storedBefore = storedData();
        const std::set<Subjects> changes = failEachStatementOfTheWorker(step, storedBefore);
        // The last run was undisturbed and left done, so the tables now show what each of the
        // earlier runs should have changed.
        EXPECT_THAT(changes, testing::Each(differences(storedBefore, storedData()))) << "the worker left something out";
    }

    /// Only a subnet is made and removed in two steps: its object, and its device set. The next start completes it.
    void expectTheSubnetToBeReconciled()
    {
        const Picture half = answers();
        // Exactly one of the two is there: a set without its object, or an object without its set.
        EXPECT_NE(half.at("set of SN=2").empty(), half.at("class of SN=2").empty());
        startAgain();
        const Picture whole = answers();
        // After the start there are both or neither.
        EXPECT_EQ(whole.at("set of SN=2").empty(), whole.at("class of SN=2").empty());
    }

    /// First logins through LDAP and RADIUS, which make the remote users and their memberships.
    std::vector<Step> remoteLogins()
    {
        using enum Gate;
        using enum Effect;
        // A rewind restores tables and inventory but not the configuration files, so what the
        // set-up steps write there still holds when the first login is repeated for each
        // statement.
        const std::string rita = LdapServer::user("rita", kRemotePassword);
        return {
            {"logins through LDAP", Trusted, None,
             [=, this](const SecurityToken& by) {
                 // The local road counts each refused first login as an attempt of an unknown user.
                 DomainManagerSingleton::instance()->setSecurityPolicy(
                     by, toSequence<PolicyPairSeq>({PolicyPair{ACCOUNT_POLICY, "MaxLoginRetryNum", 99}}));
                 // The directory's group bears the name of a local one, so that the first login
                 // finds a membership to store.
                 m_ldap.serve(rita + LdapServer::group(narrow(kOperators), {"rita"}));
                 // The files are written before useLoginMode, which has the service read its
                 // configuration again.
                 configure("ldapAuth.cfg", "ServerURI=" + m_ldap.uri() + "\nCACertFile=" + m_ldap.file("ca.pem") +
                                               "\nBindDN=cn=reader,dc=test\nBindPassword=" + m_ldap.kReaderPassword);
                 configure("ldapSchema.cfg", "UserBaseDN=ou=people,dc=test\nGroupBaseDN=ou=groups,dc=test");
                 setSetting("common/SycnRemoteUserGroup", "1");
                 useLoginMode("LocalRemote");
             }},
            {"login through LDAP, the first", Trusted, Stepwise,
             [](const SecurityToken&) { login(L"rita", kRemotePassword); }},
            {"logins through RADIUS", Trusted, None,
             [this](const SecurityToken&) {
                 m_radius.serve(fmt::format("ron Cleartext-Password := \"{}\"\n\tFilter-Id += \"{}\"\n",
                                            kRemotePassword, narrow(kOperators)));
                 configure("auth.cfg", "AuthType=1");
                 configure("radiusAuth.cfg",
                           fmt::format("Server=127.0.0.1\nAuthPort={}\nAcctPort={}\nSharedSecret={}",
                                       m_radius.authPort(), m_radius.accountingPort(), m_radius.kSecret));
                 useLoginMode("LocalRemote");
             }},
            {"login through RADIUS, the first", Trusted, Stepwise,
             [](const SecurityToken&) { login(L"ron", kRemotePassword); }},
            {"local logins only", Trusted, None, [](const SecurityToken&) { useLoginMode("Local"); }},
        };
    }

private:
    // Saved and restored together with the tables, since the service follows the inventory when it
    // starts.
    static constexpr char kInventory[] = "var/inventory.txt";

    struct Attempt {
        // The token that the step ran with, kept to see afterwards whether the step ended that
        // session.
        SecurityToken by;
        std::string failedStatement; ///< empty when the step has fewer statements
        std::string refusal;
        std::vector<std::string> announced; ///< events, and audit records of a success
    };

    enum class Thread { Caller, Worker };

    /// Logs in, and notes the worker's thread by the session row that it stores.
    SecurityToken learnTheWorker(const std::function<SecurityToken()>& logIn)
    {
        // The hook runs on whatever thread executes a statement, so the set of ids needs a lock.
        std::mutex mutex;
        std::set<std::thread::id> workers;
        pool()->setStatementHook([&, caller = std::this_thread::get_id()](std::string_view sql) {
            if (std::this_thread::get_id() != caller && sql.find("tbl_SessionTable") != sql.npos) {
                const std::lock_guard lock(mutex);
                workers.insert(std::this_thread::get_id());
            }
        });
        const SecurityToken token = logIn();
        // The worker may store the row after the login has returned, so the hook stays until it is
        // done. It must go before this method returns, because it refers to locals.
        settle();
        pool()->setStatementHook({});
        EXPECT_EQ(workers.size(), 1U);
        // An empty id matches no running thread, so without a known worker no fault fires.
        m_worker = workers.empty() ? std::thread::id() : *workers.begin();
        return token;
    }

    /// Counts only the statements of one thread: the caller's, or the worker's. Others belong to no answer.
    Attempt attemptWithFault(const Step& step, int statement, Thread thread)
    {
        // The director's login and whatever it leaves to the worker are over before the fault is
        // set, so they are not counted.
        const SecurityToken by = director();
        settle();
        // Opened at its end, so that only the records written from here on are read below.
        std::ifstream audit(root.path() / "var/log/audit.jsonl", std::ios::ate);
        EventRecorder events;
        Attempt attempt{.by = by};
        {
            const std::thread::id counted = thread == Thread::Caller ? std::this_thread::get_id() : m_worker;
            const SqlFault fault(pool(), [&](std::string_view sql) {
                // Only the chosen thread counts down. With 3 the number goes to 2, 1 and 0, the
                // third statement fails, and later ones find it negative and pass.
                const bool due = std::this_thread::get_id() == counted && --statement == 0;
                if (due) {
                    attempt.failedStatement = sql;
                }
                return due;
            });
            attempt.refusal = refusalOf([&] { step.run(by); });
            // The fault must still be in place while the worker catches up, or its statements
            // after the step could not fail.
            settle();
        }
        for (const EventRecorder::Event& event : events.all()) {
            if (announcesChange(event)) {
                attempt.announced.push_back(fmt::format("event {} {}", event.mainType, event.subType));
            }
        }
        for (std::string line; std::getline(audit, line);) {
            const auto record = nlohmann::json::parse(line);
            // Logins are left out because some steps log in beside their change.
            if (record["result"] != static_cast<int>(AuditResult::Failure) && record["operation"] != "Log in") {
                attempt.announced.push_back(record["operation"]);
            }
        }
        return attempt;
    }

    // Keeps a copy of each lasting table in the database itself, as saved_ and its name, and the
    // inventory in memory. A later save replaces the copies, so there is one state to go back to.
    void save()
    {
        m_inventory = root.read(kInventory);
        std::string script;
        for (const std::string& table : DatabaseTest::lastingTables()) {
            script +=
                fmt::format("drop table if exists saved_{0}; create table saved_{0} as select * from {0};", table);
        }
        db()->runScript(script);
    }

    // The tables are changed behind the service's back, so its caches are wrong until the restart
    // at the end. The inventory is put back before that, for the start to read.
    void rewind()
    {
        std::string script;
        for (const std::string& table : DatabaseTest::lastingTables()) {
            script += fmt::format("delete from {0}; insert into {0} select * from saved_{0};", table);
        }
        db()->runScript(script);
        root.write(kInventory, m_inventory);
        startAgain();
    }

    // Must stay above m_operator: members are initialised in this order, and the initialiser of
    // m_operator calls learnTheWorker, which assigns to this one.
    std::thread::id m_worker;
    SecurityToken m_operator;
    std::string m_inventory;

    static constexpr char kRemotePassword[] = "R3mote-Secret";

    /// Puts lines before those of an installed file, so that they count.
    void configure(const std::string& file, const std::string& lines)
    {
        // Lines from earlier calls stay below, so the latest ones count.
        const std::string name = "etc/security/" + file;
        ASSERT_TRUE(Nerb::replaceFile(root.path() / name, lines + '\n' + root.read(name)));
    }

    static void useLoginMode(const std::string& mode)
    {
        // The reload makes the new mode count without a restart.
        setSetting("common/LoginMode", mode);
        DomainManagerSingleton::instance()->reLoad3AConf(serviceToken());
    }

    LdapServer m_ldap;
    RadiusServer m_radius;
};

TEST_F(DatabaseFailure, AtAnyStatementOfAnyChangeIsReportedAndLeavesTheCachesTrue)
{
    std::vector<Step> story = steps();
    // The order matters, as each step starts from what the ones before it left.
    std::ranges::move(laterSteps(), std::back_inserter(story));
    std::ranges::move(remoteLogins(), std::back_inserter(story));
    for (const Step& step : story) {
        SCOPED_TRACE(step.name);
        // Steps of this kind have only the worker's statements failed; the others have the
        // caller's failed as well.
        if (step.effect == Effect::None) {
            playFailingTheWorker(step);
        } else {
            failEachStatement(step);
        }
    }
}

using JournalFailure = Service;

TEST_F(JournalFailure, ALogoutStandsAfterARestartThoughTheWorkerCouldNotDeleteItsRow)
{
    // This session is the control: it shows that the restart brings back sessions that were not
    // ended.
    const SecurityToken kept = login(userIn(admin(), L"bob", {}));
    const SecurityToken ended = login(userIn(admin(), L"olga", {}));
    // Both rows must be stored before the fault is set, or there would be nothing to delete.
    settle();
    {
        const SqlFault fault(pool(), SqlFault::containing("delete from tbl_SessionTable"));
        logout(ended);
        settle();
        // Without this the test would also pass if the row had been deleted after all.
        ASSERT_TRUE(fault.fired());
    }

    restart();

    const auto wake = [](const SecurityToken& token) {
        return refusalOf([&] { own(sessions().activeSession(token, kTerminal)); });
    };
    EXPECT_EQ(wake(kept), "");
    // The row was still in the table at the logout, yet it must not bring the session back.
    EXPECT_EQ(wake(ended), "SM_INVALID_TOKEN");
    EXPECT_FALSE(isLive(ended));
}

using LockWait = Service;

TEST_F(LockWait, ThatOutlastsTheSettingFailsTheChangeAsADatabaseErrorAndLeavesTheCaches)
{
    setSetting("databaseparam/sm_dbase/lockTimeout", "1");
    restart();
    registerClass(L"Router", {L"Reboot"});
    addNE("NE=1", "Router");
    const AccessInfo reboot = request(L"Router", "NE=1", L"Reboot");
    const std::int32_t group = createGroup(admin(), L"Waiting");
    const SecurityToken member = login(userIn(admin(), L"walter", {L"Waiting"}));

    {
        // Another program holds the database's write lock for longer than the service waits.
        std::promise<void> held;
        // Two signals keep the threads in step: held says that the lock is taken, and done lets
        // the other thread end its transaction.
        std::promise<void> done;
        const std::jthread other([&] {
            // A pool of its own makes this a stranger to the service's connections.
            NerbDBConnPool pool(database.address(), 1, 1);
            const NerbAutoTransaction outside(&pool);
            outside->BeginTrans();
            held.set_value();
            done.get_future().wait();
        });
        held.get_future().wait();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(refusalOf([&] { grant(admin(), group, reboot); }), "SM_DB_ERROR");
        const auto waited = std::chrono::steady_clock::now() - start;
        // The setting of 1 gives about a second. The lower bound shows that the change really
        // waited, with a little room for the clock, and the upper one that it gave up in time.
        EXPECT_GE(waited, 900ms);
        EXPECT_LT(waited, 5s);
        done.set_value();
    }
    // The refused grant must not have reached the caches.
    EXPECT_FALSE(may(member, reboot));

    // The other thread was joined at the end of the block, so its lock is gone and the same change
    // goes through.
    grant(admin(), group, reboot);
    EXPECT_TRUE(may(member, reboot));
}

} // namespace
} // namespace Nerbsm::Testing
