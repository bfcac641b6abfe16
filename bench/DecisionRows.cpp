#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <span>

#include "Rows.h"
#include "Site.h"
#include "Yardsticks.h"
#include "access/AccessManagerImpl.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Bench {
namespace {

using namespace Nerbsm;

constexpr int kCallers = 1'000;
constexpr int kBatchSize = 100;
/// Of one sample: enough to touch most objects, so that no processor cache holds the answers.
constexpr int kDecisions = 200'000;
constexpr int kRounds = 9;
/// Two installations cannot run at once, so a growth row compares rounds taken minutes apart, each against the floor:
/// more rounds, and parts of a few milliseconds that take turns, so that the floor meets the same moments as the
/// service although it decides faster.
constexpr int kGrowthRounds = 21;
constexpr std::size_t kGrowthParts = 20;
constexpr std::size_t kFirstChecks = 50;
constexpr std::size_t kStirringCalls = 2'000;
constexpr double kFirstCheckTarget = 3;
constexpr double kNano = 1e9;

void check(const SecurityToken& token, const Call& call)
{
    const CheckingResults_var answers = AccessManagerSingleton::instance()->checkAccess(token, call.requests);
    require(std::equal(call.allowed.begin(), call.allowed.end(), begin(answers.in()), end(answers.in())),
            "the service gave a wrong answer");
}

void checkAll(const Site& site, std::span<const Call> calls)
{
    for (const Call& call : calls) {
        check(site.tokenOf(call.user), call);
    }
}

std::span<const Call> partOf(std::span<const Call> calls, std::size_t part, std::size_t parts)
{
    const std::size_t first = calls.size() * part / parts;
    return calls.subspan(first, calls.size() * (part + 1) / parts - first);
}

/// Its parts' samples add up to the seconds for each decision of all the calls.
PartSampler byServiceInParts(const Site& site, const Calls& calls)
{
    return [&](std::size_t part, std::size_t parts) {
        return secondsOf([&] { checkAll(site, partOf(calls, part, parts)); }) / kDecisions;
    };
}

PartSampler byYardstickInParts(const auto& yardstick, const Calls& calls)
{
    return [&](std::size_t part, std::size_t parts) {
        const auto decideAll = [&] {
            std::vector<bool> answers;
            for (const Call& call : partOf(calls, part, parts)) {
                yardstick.decide(call, answers);
                require(answers == call.allowed, "a yardstick gave a wrong answer");
            }
        };
        return secondsOf(decideAll) / kDecisions;
    };
}

Sampler whole(PartSampler sampler)
{
    return [sampler = std::move(sampler)] { return sampler(0, 1); };
}

Sampler byService(const Site& site, const Calls& calls)
{
    return whole(byServiceInParts(site, calls));
}

Sampler byYardstick(const auto& yardstick, const Calls& calls)
{
    return whole(byYardstickInParts(yardstick, calls));
}

/// A world on a running service, with its callers logged in.
struct Stage {
    Stage(const Shape& shape, RightsForm form) : world(shape), site(world, form) { site.loginUsers(kCallers); }

    const World world;
    Site site;
    const Calls batches = world.drawCalls(kDecisions / kBatchSize, kBatchSize, kCallers);
    const Calls singles = world.drawCalls(kDecisions, 1, kCallers);
};

void batchAgainstFloor(Report& report, const Stage& stage, const std::string& row)
{
    const Floor floor(stage.world);
    const auto [service, bare] =
        mediansOf(kRounds, byService(stage.site, stage.batches), byYardstick(floor, stage.batches));
    report.atMost(row, service / bare, 4);
    report.figure(row + ": a decision of the service", service * kNano, "ns");
    report.figure(row + ": a decision of the floor", bare * kNano, "ns");
}

void singleAgainstSql(Report& report, const Stage& stage)
{
    const SqlJoin join(stage.world, stage.site.root() / "yardstick.db");
    const auto [service, sql] = mediansOf(5, byService(stage.site, stage.singles), byYardstick(join, stage.singles));
    report.atLeast("single_vs_sql", sql / service, 3);
    report.figure("single_vs_sql: calls of the service", 1 / service, "/s");
    report.figure("single_vs_sql: joins", 1 / sql, "/s");
}

/// Seconds for each decision of them all. Every thread makes every call, starting at a place of its own.
double onThreads(const Stage& stage, int count)
{
    const std::span calls(stage.singles);
    const auto checkFrom = [&](std::size_t first) {
        checkAll(stage.site, calls.subspan(first));
        checkAll(stage.site, calls.first(first));
    };
    const double seconds = secondsOf([&] {
        std::vector<std::future<void>> threads;
        for (int thread = 0; thread < count; ++thread) {
            threads.push_back(std::async(std::launch::async, checkFrom, calls.size() * thread / count));
        }
        std::ranges::for_each(threads, &std::future<void>::get);
    });
    return seconds / kDecisions / count;
}

void threads(Report& report, const Stage& stage)
{
    const auto [one, four] =
        mediansOf(kRounds, std::bind(onThreads, std::cref(stage), 1), std::bind(onThreads, std::cref(stage), 4));
    report.atLeast("threads", one / four, 3.2);
    report.figure("threads: calls on one thread", 1 / one, "/s");
    report.figure("threads: calls on four threads", 1 / four, "/s");
}

/// Threads that check, from their construction until `finish`.
class Load {
public:
    Load(const Stage& stage, int count) : m_running(count)
    {
        for (int thread = 0; thread < count; ++thread) {
            m_threads.push_back(std::async(std::launch::async, [&, thread, count] {
                m_running.count_down();
                for (std::size_t i = stage.batches.size() * thread / count; !m_stopping; ++i) {
                    checkAll(stage.site, {&stage.batches[i % stage.batches.size()], 1});
                }
            }));
        }
        m_running.wait();
    }

    ~Load() { m_stopping = true; }

    /// Throws what a thread has thrown.
    void finish()
    {
        m_stopping = true;
        std::ranges::for_each(m_threads, &std::future<void>::get);
    }

private:
    std::latch m_running;
    std::atomic<bool> m_stopping = false;
    std::vector<std::future<void>> m_threads;
};

/// A pair of sets that one user gets and loses again, through his private group, so that no other answer changes.
class Revocation {
public:
    explicit Revocation(const Stage& stage) : m_user(Site::login(World::userName(kCallers)))
    {
        const World& world = stage.world;
        const Site::IDs& ids = stage.site.ids();
        m_groupID = SMRelCacheMgr::instance()->getGroupIDsByUser(widen(World::userName(kCallers))).back();

        const int deviceSet = world.setOfObject[0];
        append(m_pair.VisibleDevSet, ids.deviceSets[deviceSet]);
        append(m_pair.DevMOOprRelation,
               MOOprDevRelation{ids.deviceSets[deviceSet], toSequence<longSeq>({ids.operationSets[0]})});
        int access = 0;
        while (!world.operationSets[0][access]) {
            ++access;
        }
        append(m_probe.requests, World::requestFor(0, access));
    }

    /// The seconds that the revoking call takes.
    double operator()()
    {
        const UserGroupManagerImpl& groups = *UserGroupManagerSingleton::instance();
        groups.addGroupAccess(m_administrator, m_groupID, {}, m_pair);
        expect(true);
        const double seconds = secondsOf([&] { groups.delGroupAccess(m_administrator, m_groupID, {}, m_pair); });
        expect(false);
        return seconds;
    }

private:
    void expect(bool allowed)
    {
        m_probe.allowed = {allowed};
        check(m_user, m_probe);
        Site::settle();
    }

    SecurityToken m_administrator = Site::loginAdministrator();
    SecurityToken m_user;
    std::int32_t m_groupID = 0;
    DevOprAccStruct m_pair{};
    Call m_probe;
};

void revokeUnderLoad(Report& report, const Stage& stage)
{
    Revocation revocation(stage);
    const auto revoke = [&] { return medianOf(9, std::ref(revocation)); };
    const auto [idle, loaded] = mediansOf(kRounds, revoke, [&] {
        Load load(stage, 6);
        const double seconds = revoke();
        load.finish();
        return seconds;
    });
    report.atMost("revoke_under_load", loaded / idle, 3);
    report.figure("revoke_under_load: idle", idle * 1e3, "ms");
    report.figure("revoke_under_load: while six threads check", loaded * 1e3, "ms");
}

/// Calls of callers whose groups no other of them shares, and calls that touch none of their groups.
struct Untouched {
    std::vector<const Call*> fresh;
    std::vector<Call> others;
};

Untouched untouchedCallers(const Stage& stage)
{
    const auto touches = [&](const Call& call, const std::set<int>& groups) {
        return std::ranges::any_of(stage.world.groupsOfUser[call.user],
                                   [&](int group) { return groups.contains(group); });
    };
    std::set<int> touched;
    Untouched calls;
    for (const Call& call : stage.singles) {
        if (calls.fresh.size() < kFirstChecks && !touches(call, touched)) {
            touched.insert(stage.world.groupsOfUser[call.user].begin(), stage.world.groupsOfUser[call.user].end());
            calls.fresh.push_back(&call);
        }
    }
    std::ranges::copy_if(stage.singles, std::back_inserter(calls.others),
                         [&](const Call& call) { return !touches(call, touched); });
    require(calls.fresh.size() == kFirstChecks && calls.others.size() > kFirstChecks * (kStirringCalls + 1),
            "too few callers have groups of their own");
    return calls;
}

/// Rounds in which a caller whose groups no check has touched since the start makes his first check, and another caller
/// makes one of many, over the other's. Between rounds, other calls stir the processor's caches as in the other rows.
void firstCheck(Report& report, Stage& stage)
{
    stage.site.stop();
    stage.site.start();
    stage.site.loginUsers(kCallers);
    const auto [fresh, others] = untouchedCallers(stage);
    const auto secondsOfCheck = [&](const Call& call) {
        return secondsOf([&] { check(stage.site.tokenOf(call.user), call); });
    };
    // The first round's first call is the first call after the start.
    std::vector<double> first{secondsOfCheck(*fresh[0])};
    std::vector<double> warm;
    checkAll(stage.site, others);
    const std::span stirring(others);
    for (std::size_t round = 0; round < kFirstChecks; ++round) {
        if (round > 0) {
            first.push_back(secondsOfCheck(*fresh[round]));
        }
        warm.push_back(secondsOfCheck(others[others.size() - 1 - round]));
        checkAll(stage.site, stirring.subspan(round * kStirringCalls, kStirringCalls));
    }
    report.atMost("first_check", Rounds(first) / Rounds(warm), kFirstCheckTarget);
    report.figure("first_check: the first call after the start", first[0] * 1e6, "us");
    report.figure("first_check: a first call", Rounds(first) * 1e6, "us");
    report.figure("first_check: one of many", Rounds(warm) * 1e6, "us");
}

void memoryOverChecks(Report& report, const Stage& stage)
{
    checkAll(stage.site, stage.singles);
    const double before = residentMiB("self");
    for (int checks = 0; checks < 10'000'000; checks += 2 * kDecisions) {
        checkAll(stage.site, stage.singles);
        checkAll(stage.site, stage.batches);
    }
    report.atMost("memory_drift_mib", residentMiB("self") - before, 1);
    report.figure("memory_drift_mib: the benchmark's process before the checks", before, "MiB");
}

/// The average number of sets that cover the object of a request.
double coveringSets(const Stage& stage)
{
    double sets = 0;
    for (const Call& call : stage.batches) {
        for (const AccessInfo& request : call.requests) {
            sets += stage.world.setsOf(World::objectOf(request.so.oid.in()));
        }
    }
    return sets / kDecisions;
}

/// A world on an installation that expresses its rights in one form.
struct Installed {
    const char* name;
    Shape shape;
    RightsForm form;

    bool operator==(const Installed& other) const { return shape == other.shape && form == other.form; }
};

/// A world larger than another in one way, whose decisions must cost little more.
struct Growth {
    const char* row;
    Installed from;
    Installed to;
};

/// A world's floor, and calls of its users.
struct Bare {
    explicit Bare(const World& world)
        : floor(world), calls(world.drawCalls(kDecisions / kBatchSize, kBatchSize, kCallers))
    {
    }

    const Floor floor;
    const Calls calls;
};

/// The floor's own cost in the larger world over the smaller: what the processor's caches alone make of the growth.
Rounds floorGrowth(const Shape& smaller, const Shape& larger)
{
    const Bare from{World(smaller)};
    const Bare to{World(larger)};
    const auto [large, small] = mediansOfParts(kGrowthRounds, kGrowthParts, byYardstickInParts(to.floor, to.calls),
                                               byYardstickInParts(from.floor, from.calls));
    return large / small;
}

/// Two installations cannot run at once, so each is timed against the same floor, which takes the machine's mood out.
void largerWorlds(Report& report)
{
    const Shape shape;
    const Installed base{"the base", shape, RightsForm::DeviceSets};
    const Growth rows[] = {
        {"growth",
         base,
         {"the base with ten times the grants",
          {.operationSets = 10 * shape.operationSets, .pairsOfGroup = 10 * shape.pairsOfGroup},
          RightsForm::DeviceSets}},
        {"growth_objects",
         {"the base in grant rows", shape, RightsForm::GrantRows},
         {"ten times the base in grant rows",
          {.users = 10 * shape.users,
           .groups = 10 * shape.groups,
           .objects = 10 * shape.objects,
           .deviceSets = 10 * shape.deviceSets},
          RightsForm::GrantRows}},
        {"overlap",
         base,
         {"a world whose objects lie in up to 3,000 sets",
          {.groups = 5'000, .deviceSets = 5'000, .pairsOfGroup = 1, .sharedObjects = 100, .mostSetsOfObject = 3'000},
          RightsForm::DeviceSets}},
    };
    if (std::ranges::none_of(rows, [&](const Growth& growth) { return report.wants(growth.row); })) {
        return;
    }
    const Bare baseFloor{World(shape)};
    std::vector<std::pair<Installed, Rounds>> measured;
    const auto overFloor = [&](const Installed& world, const std::string& row) {
        const auto known = std::ranges::find(measured, world, &std::pair<Installed, Rounds>::first);
        if (known != measured.end()) {
            return known->second;
        }
        const Stage stage(world.shape, world.form);
        const auto [service, bare] =
            mediansOfParts(kGrowthRounds, kGrowthParts, byServiceInParts(stage.site, stage.batches),
                           byYardstickInParts(baseFloor.floor, baseFloor.calls));
        const std::string figure = row + ": a decision on " + world.name;
        report.figure(figure, service * kNano, "ns");
        if (world.shape.sharedObjects > 0) {
            report.figure(figure + ": sets that cover a request's object", coveringSets(stage), "");
        }
        return measured.emplace_back(world, service / bare).second;
    };
    for (const auto& [row, from, to] : rows) {
        if (report.wants(row)) {
            const Rounds small = overFloor(from, row);
            report.atMost(row, overFloor(to, row) / small, 1.5);
            if (from.shape.mostSetsOfObject == 1 && to.shape.mostSetsOfObject == 1) {
                report.figure(std::string(row) + ": the floor in the larger world over the smaller",
                              floorGrowth(from.shape, to.shape), "");
            }
        }
    }
}

} // namespace

void measureDecisions(Report& report)
{
    const std::pair<const char*, void (*)(Report&, Stage&)> rows[] = {
        {"first_check", firstCheck},
        {"batch_vs_floor", [](Report& to, Stage& on) { batchAgainstFloor(to, on, "batch_vs_floor"); }},
        {"single_vs_sql", [](Report& to, Stage& on) { singleAgainstSql(to, on); }},
        {"threads", [](Report& to, Stage& on) { threads(to, on); }},
        {"revoke_under_load", [](Report& to, Stage& on) { revokeUnderLoad(to, on); }},
        {"memory_drift_mib", [](Report& to, Stage& on) { memoryOverChecks(to, on); }},
    };
    std::optional<Stage> stage;
    for (const auto& [row, measure] : rows) {
        if (report.wants(row)) {
            measure(report, stage ? *stage : stage.emplace(Shape{}, RightsForm::DeviceSets));
        }
    }
    stage.reset();

    for (const auto& [row, form] : {std::pair{"batch_vs_floor_rows", RightsForm::GrantRows},
                                    std::pair{"batch_vs_floor_subnets", RightsForm::Subnets}}) {
        if (report.wants(row)) {
            batchAgainstFloor(report, Stage({}, form), row);
        }
    }
    largerWorlds(report);
}

} // namespace Bench
