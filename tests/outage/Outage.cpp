/*
 * Plays rounds of access-control calls, such as logins, grants and user changes, and holds the
 * service to its answers: a change that was answered must be visible, and a refused one must have
 * left no trace. prepareRound() sets the starting state and fills m_calls and m_facts; runRound()
 * makes the calls while a second thread keeps checking one member's rights; judge() turns the
 * outcomes into the expected value of each fact. expectFacts() then compares these with what the
 * service shows, also after a restart. prepareRound() must therefore come before each run, and
 * judge() before the facts are next compared.
 */
#include "outage/Outage.h"

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "access/AccessManagerImpl.h"
#include "host/DatabaseClaim.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/Accounts.h"
#include "support/Groups.h"
#include "support/Sessions.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using Milliseconds = std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

constexpr wchar_t kGroup[] = L"Operators";
constexpr wchar_t kMember[] = L"olga";
/// The call that only asks, whose refusal is a false answer.
constexpr char kCheck[] = "check";

// Granted once in the constructor and left alone by the rounds, so a check of it must answer yes
// throughout. kNever is its counterpart, which no call here grants.
const AccessInfo kStanding = request(L"Router", "NE=1", L"Reboot");
const AccessInfo kNever = request(L"Router", "NE=3", L"Configure");
// Shares NE=1 with kStanding, so granting it adds a right where the group already has one. Each
// round starts without it.
const AccessInfo kOnTheRow = request(L"Router", "NE=1", L"Configure");
// The reverse of kOnTheRow: each round starts with it granted, so that its revocation can be
// observed.
const AccessInfo kRevoked = request(L"Router", "NE=2", L"Reboot");

/// Whether the member's groups give him the right, asked without a session.
bool memberMay(const AccessInfo& access)
{
    return own(AccessManagerSingleton::instance()->checkAccessByUserID(userID(kMember),
                                                                       toSequence<AccessInfoSeq>({access})))[0] == 1;
}

bool userExists(const std::wstring& name)
{
    return SMManagerBase::getSMCacheMgr()->getUserCacheInfo(name).has_value();
}

/// How one check of the member's session answered.
enum class Check {
    True,    ///< what holds throughout: he may reboot NE=1, and not configure NE=3
    False,   ///< anything else
    Refused, ///< with an exception
};

Check checkOf(const SecurityToken& member)
{
    // Stays Refused when the call throws before the assignment in the lambda is reached.
    Check check = Check::Refused;
    refusalOf([&] {
        const auto answers = own(
            AccessManagerSingleton::instance()->checkAccess(member, toSequence<AccessInfoSeq>({kStanding, kNever})));
        // Both answers must be right: a service that grants everything fails on kNever, one that
        // denies everything on kStanding.
        check = answers[0] == 1 && answers[1] == 0 ? Check::True : Check::False;
    });
    return check;
}

/// A check that is refused before the service can have gone `kLeaseTerm` without confirming its claim, from the start
/// of the round, answers falsely. Later, a server that is frozen, stopped or cut off for so long has it refused.
bool answersTruly(Check check, Milliseconds sinceTheRoundBegan)
{
    const bool isClaimUnconfirmed = Outage::isPostgres() && sinceTheRoundBegan >= Nerb::DatabaseClaim::kLeaseTerm -
                                                                                      Nerb::DatabaseClaim::kWatchPeriod;
    // A wrong answer is never excused, only a refusal, and that only on Postgres once enough of
    // the lease term has passed.
    return check == Check::True || (check == Check::Refused && isClaimUnconfirmed);
}

} // namespace

// Builds what all rounds share: three elements, a group holding kStanding, and the session of its
// one member, which the checks use. The class is registered before the elements that belong to it.
Outage::Outage()
{
    registerClass(L"Router", {L"Reboot", L"Configure"});
    for (const char* ne : {"NE=1", "NE=2", "NE=3"}) {
        addNE(ne, "Router");
    }
    grant(admin(), createGroup(admin(), kGroup), kStanding);
    m_member = login(userIn(admin(), kMember, {kGroup}));
    settle();
}

bool Outage::isPostgres()
{
    const char* server = std::getenv("NERB_TEST_POSTGRES");
    // A variable that is set but empty counts as unset.
    return server != nullptr && *server != '\0';
}

// Queues the call and records its fact as not yet true. The value observed now becomes the
// expected one, so a refused call is later held to the state before it; judge() raises it to true
// when the call is answered.
void Outage::addChange(Change change)
{
    m_calls.push_back({change.call, std::move(change.run), change.fact});
    const bool before = change.observe();
    EXPECT_FALSE(before) << change.fact << " before its round";
    // observe is moved only here, after its last use above.
    m_facts[change.fact] = {std::move(change.observe), before, change.lasting, std::move(change.resume),
                            change.refusalUndecided};
}

// Brings the shared rights back to their starting state, creates fresh users and one element, and
// queues the round's calls. Names carry the round number, so facts of earlier rounds stay valid
// and can still be checked.
void Outage::prepareRound()
{
    // The round changes these again: what the earlier ones left must be there first.
    expectFacts(false);
    // The resets below undo these two facts, so they are dropped once checked. The opening bracket
    // in the prefix matters: "granted on NE=11 (round 1)" concerns another element and must stay.
    std::erase_if(m_facts, [](const auto& fact) {
        return fact.first.starts_with("granted on NE=1 (") || fact.first.starts_with("revoked on NE=2 (");
    });
    const std::string round = std::to_string(++m_round);
    const std::wstring number = std::to_wstring(m_round);
    // Appends the digits: round 1 adds NE=11, round 2 adds NE=12.
    const std::string newNE = "NE=1" + round;
    const AccessInfo onANewRow = request(L"Router", newNE, L"Reboot");
    const std::wstring changed = L"carol" + number;
    const std::wstring disabled = L"dora" + number;
    const std::wstring joining = L"jo" + number;
    const std::wstring created = L"newbie" + number;
    const std::wstring description = L"as of round " + number;
    const std::int32_t group = idOfGroup(kGroup);

    addNE(newNE, "Router");
    // An earlier round may have granted this right, and its fact must start out false.
    if (memberMay(kOnTheRow)) {
        revoke(admin(), group, kOnTheRow);
    }
    // Missing in the first round, as the constructor grants only kStanding, and after any round
    // whose revocation went through.
    if (!memberMay(kRevoked)) {
        grant(admin(), group, kRevoked);
    }
    createUser(admin(), changed);
    createUser(admin(), disabled);
    createUser(admin(), joining);
    // Tokens are shared because the lambdas copy their captures and outlive this function: what
    // the login's run stores in entered, its observe must see.
    const auto leaving = std::make_shared<SecurityToken>(login(userIn(admin(), L"leo" + number)));
    const auto kicked = std::make_shared<SecurityToken>(login(userIn(admin(), L"kay" + number)));
    const auto entered = std::make_shared<SecurityToken>();
    // Must precede the addChange() calls, which observe their facts at once.
    settle();

    m_calls = {{kCheck, [this] {
                    // The first call of its round.
                    if (!answersTruly(checkOf(m_member), {})) {
                        throw std::runtime_error("a false answer");
                    }
                }}};
    const auto fact = [&round](const std::string& what) { return what + " (round " + round + ")"; };
    addChange({.call = "login",
               .fact = fact("logged in"),
               .run = [=] { *entered = login(kMember); },
               .observe = [=] { return isLive(*entered); },
               .lasting = Lasting::WhileTheProcess});
    addChange({.call = "grant on a new row",
               .fact = fact("granted on " + newNE),
               .run = [=, this] { grant(admin(), group, onANewRow); },
               .observe = [=] { return memberMay(onANewRow); }});
    addChange({.call = "grant on an existing row",
               .fact = fact("granted on NE=1"),
               .run = [=, this] { grant(admin(), group, kOnTheRow); },
               .observe = [] { return memberMay(kOnTheRow); }});
    addChange({.call = "revocation",
               .fact = fact("revoked on NE=2"),
               .run = [=, this] { revoke(admin(), group, kRevoked); },
               .observe = [] { return !memberMay(kRevoked); }});
    addChange({.call = "user change",
               .fact = fact("described"),
               .run = [=, this] { users().setUserDesc(admin(), userNamed(changed), description.c_str()); },
               .observe = [=] { return cachedUser(changed).description == description; }});
    addChange({.call = "disable",
               .fact = fact("disabled"),
               .run = [=, this] { users().setAccountValidity(admin(), userNamed(disabled), false); },
               .observe = [=] { return !cachedUser(disabled).accountValidity; }});
    addChange({.call = "creation",
               .fact = fact("created"),
               .run = [=, this] { createUser(admin(), created); },
               .observe = [=] { return userExists(created); }});
    addChange({.call = "group join",
               .fact = fact("joined"),
               .run = [=, this] { joinGroups(admin(), joining, {kGroup}); },
               .observe =
                   [=] {
                       const auto groups = SMManagerBase::getSMCacheMgr()->getGroupIDsByUser(joining);
                       return std::ranges::find(groups, idOfGroup(kGroup)) != groups.end();
                   }});
    addChange({.call = "kick-out",
               .fact = fact("kicked out"),
               .run = [=, this] { sessions().logoutOtherBySessionid(admin(), sessionID(*kicked)); },
               .observe = [=] { return !revives(*kicked); }});
    // A refused logout may or may not have ended the session, so judge() drops its fact instead of
    // expecting either state.
    addChange({.call = "logout",
               .fact = fact("logged out"),
               .run = [=] { logout(*leaving); },
               .observe = [=] { return !revives(*leaving); },
               .lasting = Lasting::WithTheJournal,
               .resume = [=] { revives(*leaving); },
               .refusalUndecided = true});
}

// Makes the queued calls one after another while the member's rights are checked about every 10 ms
// beside them. Once the checker has ended, one more check is timed alone as the idle check; it
// counts towards the false and refused checks too.
RoundResult Outage::runRound()
{
    RoundResult result;
    std::atomic<bool> done = false;
    std::atomic<long> slowestCheck = 0;
    std::atomic<int> falseChecks = 0;
    std::atomic<int> refusedChecks = 0;
    const auto began = Steady::now();
    // Runs on both threads, hence the atomic counters. Time counts from the start of the round, as
    // answersTruly() requires.
    const auto judged = [&](Check check) {
        refusedChecks += check == Check::Refused;
        return answersTruly(check, std::chrono::duration_cast<Milliseconds>(Steady::now() - began));
    };
    {
        const std::jthread checking([&] {
            while (!done) {
                bool truly = false;
                const Milliseconds took = timeOf([&] { truly = judged(checkOf(m_member)); });
                // Only this thread writes the value, so reading and storing it in two steps loses
                // nothing.
                slowestCheck = std::max<long>(slowestCheck, took.count());
                falseChecks += !truly;
                std::this_thread::sleep_for(10ms);
            }
        });
        for (const Call& call : m_calls) {
            Outcome outcome{.call = call.name};
            outcome.took = timeOf([&] {
                try {
                    outcome.refusal = refusalOf(call.run);
                } catch (const std::exception& error) {
                    outcome.refusal = error.what();
                }
            });
            result.calls.push_back(outcome);
        }
        // The checker looks at this flag alone, and leaving the scope joins it: without the flag
        // the join would never return.
        done = true;
    }
    bool truly = false;
    result.idleCheck = timeOf([&] { truly = judged(checkOf(m_member)); });
    result.slowestCheck = Milliseconds(slowestCheck);
    result.falseAnswers = falseChecks + !truly;
    result.refusedChecks = refusedChecks;
    result.took = std::chrono::duration_cast<Milliseconds>(Steady::now() - began);
    return result;
}

// Checks the times and answers of a round, prints its figures, and updates the facts to match the
// outcomes. An empty refusal means the call was answered. Returns the refused calls with their
// texts. The result must hold at least one call.
std::vector<std::string> Outage::judge(const std::string& fault, const RoundResult& result)
{
    SCOPED_TRACE(fault);
    const Outcome* slowest = &result.calls.front();
    int falseAnswers = result.falseAnswers;
    std::vector<std::string> refused;
    std::vector<std::string> waited;
    for (const Outcome& outcome : result.calls) {
        EXPECT_LE(outcome.took, kCallBound) << outcome.call << " answered " << outcome.refusal;
        slowest = outcome.took > slowest->took ? &outcome : slowest;
        if (outcome.took > kAtOnce) {
            waited.push_back(fmt::format("{} {} ms", outcome.call, outcome.took.count()));
        }
        // The queued check throws on a false answer, so its refusal adds to those the checker
        // counted.
        falseAnswers += outcome.call == kCheck && !outcome.refusal.empty();
        if (!outcome.refusal.empty()) {
            refused.push_back(outcome.call + ": " + outcome.refusal);
        }
        const auto call = std::ranges::find(m_calls, outcome.call, &Call::name);
        // The check has no fact and finds nothing here; only changes do.
        const auto fact = call == m_calls.end() ? m_facts.end() : m_facts.find(call->fact);
        if (fact != m_facts.end() && !outcome.refusal.empty() && fact->second.refusalUndecided) {
            m_facts.erase(fact);
        } else if (outcome.refusal.empty() && fact != m_facts.end()) {
            fact->second.expected = true;
        }
    }
    EXPECT_LE(result.slowestCheck, kCallBound);
    EXPECT_LE(result.idleCheck, kAtOnce);
    EXPECT_EQ(falseAnswers, 0);
    // With two of the eleven calls refused, the line ends in "refused 2/11: " and both texts,
    // parted by "; ".
    std::cout << fmt::format(
        "[ figures ] {}: round {} ms, slowest call {} ms ({}), slowest check {} ms, idle check {} ms, false "
        "answers {}, refused checks {}; waited: {}; refused {}/{}{}{}\n",
        fault, result.took.count(), slowest->took.count(), slowest->call, result.slowestCheck.count(),
        result.idleCheck.count(), falseAnswers, result.refusedChecks,
        waited.empty() ? "none" : fmt::format("{}", fmt::join(waited, ", ")), refused.size(), result.calls.size(),
        refused.empty() ? "" : ": ", fmt::join(refused, "; "));
    return refused;
}

std::vector<std::string> Outage::playRound(const std::string& fault)
{
    return judge(fault, runRound());
}

// Runs the fault once, at the first statement whose text contains the table's name. The match is a
// plain substring, so "user" also matches "user_group". Other threads that reach such a statement
// meanwhile wait until the fault has returned. The fault must not itself run a matching statement
// on the same thread, which would wait for itself.
FaultAtStatement::FaultAtStatement(const std::string& table, std::function<void()> fault)
{
    // A once_flag can be neither copied nor moved; behind a shared pointer, all copies of the hook
    // use the same one.
    pool()->setStatementHook(
        [table, fault = std::move(fault), once = std::make_shared<std::once_flag>()](std::string_view sql) {
            if (sql.find(table) != sql.npos) {
                std::call_once(*once, fault);
            }
        });
}

// Installs an empty hook; one set before the constructor ran is not put back.
FaultAtStatement::~FaultAtStatement()
{
    pool()->setStatementHook({});
}

void Outage::expectFacts(bool lastingOnly)
{
    settle();
    for (const auto& [name, fact] : m_facts) {
        // After a restart, facts that live only as long as the process are passed over.
        if (fact.lasting != Lasting::WhileTheProcess || !lastingOnly) {
            EXPECT_EQ(fact.observe(), fact.expected) << name << (lastingOnly ? " after a restart" : "");
        }
    }
}

// To be called after a restart: drops the facts that ended with the process, and with a lost
// journal also those that needed it, so that later rounds do not expect them. The member logs in
// anew, as the coming checks need a live session.
void Outage::forgetTheProcess(Journal journal)
{
    std::erase_if(m_facts, [journal](const auto& fact) {
        return fact.second.lasting == Lasting::WhileTheProcess ||
               (journal == Journal::Lost && fact.second.lasting == Lasting::WithTheJournal);
    });
    m_member = login(kMember);
}

// Tries again the sessions whose facts carry a resume step, which here are those logged out. The
// outcome is ignored; expectFacts() judges it.
void Outage::resumeTheSessions()
{
    for (const auto& [name, fact] : m_facts) {
        if (fact.resume) {
            fact.resume();
        }
    }
}

// Compares all facts with the running service first, then the lasting ones after a restart. Audit
// lines are read both times, so those written around the restart are covered as well.
void Outage::expectTheTruth()
{
    expectFacts(false);
    expectAuditLinesAreJson();
    restart();
    forgetTheProcess();
    expectFacts(true);
    expectAuditLinesAreJson();
}

void Outage::expectAuditLinesAreJson() const
{
    std::ifstream audit(root.path() / "var/log/audit.jsonl");
    int number = 0;
    for (std::string line; std::getline(audit, line);) {
        ++number;
        // Each line must parse by itself, so an empty line fails too.
        EXPECT_TRUE(nlohmann::json::accept(line)) << "audit line " << number << ": " << line;
    }
}

} // namespace Nerbsm::Testing
