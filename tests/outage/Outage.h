#pragma once

// Faults that another program makes to the database, and one round of timed calls through the public operations under
// each: every call returns in time, and every answer is the truth, while the service runs and after a restart.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/OwnPostgres.h"
#include "support/Service.h"

namespace Nerbsm::Testing {

/// No call may take longer, whatever the database does.
inline constexpr auto kCallBound = 8s;
/// A check for which no change waits answers within this.
inline constexpr auto kAtOnce = 500ms;

/// How long `work` takes.
template <class Work>
std::chrono::milliseconds timeOf(const Work& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

/// While it lives, `fault` happens once, in the thread that is about to run the first statement on the table, before
/// it runs it: a change in flight meets it.
class FaultAtStatement {
public:
    FaultAtStatement(const std::string& table, std::function<void()> fault);
    ~FaultAtStatement();
    FaultAtStatement(const FaultAtStatement&) = delete;
    FaultAtStatement& operator=(const FaultAtStatement&) = delete;
};

/// What a round's calls did, as the process that made them saw it.
struct Outcome {
    std::string call;
    std::string refusal; ///< empty for an acknowledged call
    std::chrono::milliseconds took{};
};
struct RoundResult {
    std::vector<Outcome> calls;
    std::chrono::milliseconds slowestCheck{}; ///< of the checks on another thread meanwhile
    std::chrono::milliseconds idleCheck{};    ///< of a check once the calls had returned
    int falseAnswers = 0;
    /// Of the checks on another thread and once the calls had returned: refused after the service had gone too long
    /// without confirming its claim, or falsely, as `falseAnswers` counts them.
    int refusedChecks = 0;
    std::chrono::milliseconds took{}; ///< the whole round
};

class Outage : public Service {
public:
    /// Whether the tests run on PostgreSQL.
    static bool isPostgres();

protected:
    /// A router class with two accesses, NEs, a group that may reboot NE=1 and its member, logged in.
    Outage();

    /// Makes what the next round's calls work on, before a fault is made.
    void prepareRound();
    /// Runs the prepared round's calls one after another, checking all the while on another thread. Judges nothing.
    RoundResult runRound();
    /// Notes what each acknowledged call changed, expects every bound of the round to hold, and prints its figures.
    /// Gives the refused calls, with their answers.
    std::vector<std::string> judge(const std::string& fault, const RoundResult& result);
    /// runRound and judge.
    std::vector<std::string> playRound(const std::string& fault);

    /// Every acknowledged change of all rounds is there and every refused one is not: now, and after a restart. Every
    /// audit line is JSON.
    void expectTheTruth();
    /// What the process that played a round could store of the sessions that it ended.
    enum class Journal {
        Kept,
        /// nothing, until it stopped: those sessions may resume after a restart, as after a kill
        Lost,
    };
    /// After a restart by another process: the changes that die with a process are forgotten, and the member logs in
    /// anew.
    void forgetTheProcess(Journal journal = Journal::Kept);
    /// Has the clients of the sessions that the round ends resume them, as they do after a start.
    void resumeTheSessions();

private:
    enum class Lasting {
        Always,
        WhileTheProcess,
        WithTheJournal, ///< of sessions
    };
    struct Fact {
        std::function<bool()> observe;
        bool expected = false;
        Lasting lasting = Lasting::Always;
        std::function<void()> resume;
        bool refusalUndecided = false;
    };
    struct Call {
        std::string name;
        std::function<void()> run;
        std::string fact; ///< what it makes true; empty for a check
    };

    /// A call of the round, and the fact that it makes true.
    struct Change {
        std::string call;
        std::string fact;
        std::function<void()> run;
        std::function<bool()> observe;
        Lasting lasting = Lasting::Always;
        std::function<void()> resume = {}; ///< the session that the call ends
        /// A refusal may come true yet: an end of a session that was not stored in time stays in memory, and the
        /// worker stores it once it can.
        bool refusalUndecided = false;
    };
    void addChange(Change change);
    void expectFacts(bool lastingOnly);
    void expectAuditLinesAreJson() const;

    SecurityToken m_member;
    int m_round = 0;
    std::vector<Call> m_calls;
    std::map<std::string, Fact> m_facts;
};

/// A server of the test's own on PostgreSQL, which it may stop and freeze.
class ServerOfItsOwn {
protected:
    ServerOfItsOwn()
    {
        if (Outage::isPostgres()) {
            server.emplace();
        }
    }
    std::optional<OwnPostgres> server;
};

} // namespace Nerbsm::Testing
