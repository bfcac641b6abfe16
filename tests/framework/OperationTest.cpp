#include "framework/Operation.h"
#include "framework/SMManagerBase.h"
#include "framework/audit/AuditDetailBase.h"
#include "framework/iterators/SMIteratorMgr.h"
#include "platform/os/CallBudget.h"
#include "platform/os/Utf8.h"
#include "platform/sql/ClaimLease.h"
#include "session/worker/SMDealThread.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

constexpr char kName[] = "Test::operation";

std::string cause(LogResult reason)
{
    return narrow(textOf(LogResult::ProbableCause) + textOf(LogResult::LabelSeparator) + textOf(reason));
}

template <class Exception>
auto throwing(Exception exception)
{
    return [exception] { throw exception; };
}

TEST(Guarded, PassesOnOnlyWhatTheOperationLists)
{
    const auto run = [](auto work) { return refusalOf([&] { guarded<SM_EXCEED_RIGHT, BAD_PARAM>(kName, work); }); };
    EXPECT_EQ(run(throwing(SM_EXCEED_RIGHT())), "SM_EXCEED_RIGHT");
    EXPECT_EQ(run(throwing(CORBA::NO_MEMORY())), "NO_MEMORY");
    EXPECT_EQ(run(throwing(SM_USER_LOCKED())), "UNKNOWN");
    EXPECT_EQ(run(throwing(std::bad_alloc())), "UNKNOWN");
    EXPECT_THROW(guarded<NoSystemExceptions>(kName, throwing(CORBA::NO_MEMORY())), CORBA::UNKNOWN);
    EXPECT_EQ(guarded<>(kName, [] { return 7; }), 7);
}

/// Only an operation that can answer a lock that was not free in time bounds its waits by a budget; one called inside
/// another keeps the outer one's, even none.
TEST(Guarded, BoundsTheWaitsOnlyOfAnOperationThatCanAnswerALockTimeOut)
{
    const auto bounded = [] { return Nerb::CallBudget::deadline().has_value(); };
    EXPECT_FALSE(guarded<>(kName, bounded));
    EXPECT_FALSE((guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT>(kName, bounded)));
    EXPECT_TRUE(guarded<SM_DB_ERROR>(kName, bounded));
    EXPECT_TRUE((guarded<As<SM_MIT_ERROR, LogResult::Unknown>>(kName, bounded)));
    EXPECT_TRUE(guarded<SM_LOGIN_FAILURE>(kName, bounded));
    EXPECT_FALSE(guarded<>(kName, [&] { return guarded<SM_DB_ERROR>(kName, bounded); }));
}

/// The lease may run out while the work runs, as when it waited for a process lock in a process that was stopped: its
/// answer is refused as on entry, unless the call has made its change. A refusal of the work stands as it is.
TEST(Guarded, GivesTheWorksAnswerOnlyWhileTheLeaseHoldsAsItLeaves)
{
    using Nerb::Sql::ClaimLease;
    const auto lapsing = [](auto answer) {
        return [answer] {
            ClaimLease::withdraw();
            return answer();
        };
    };
    const auto seven = [] { return 7; };
    const auto committed = [] {
        Nerb::CallBudget::noteDone();
        return 7;
    };
    const std::pair<std::string, std::function<std::string()>> cases[] = {
        {"7", [&] { return std::to_string(guarded<SM_DB_ERROR>(kName, seven)); }},
        {"SM_DB_ERROR", [&] { return refusalOf([&] { guarded<SM_DB_ERROR>(kName, lapsing(seven)); }); }},
        {"UNKNOWN", [&] { return refusalOf([&] { guarded<SM_EXCEED_RIGHT>(kName, lapsing(seven)); }); }},
        {"SM_DB_ERROR", [&] { return refusalOf([&] { guarded<SM_DB_ERROR>(kName, lapsing([] {})); }); }},
        {"7", [&] { return std::to_string(guarded<SM_DB_ERROR>(kName, lapsing(committed))); }},
        {"SM_EXCEED_RIGHT",
         [&] { return refusalOf([&] { guarded<SM_EXCEED_RIGHT>(kName, lapsing(throwing(SM_EXCEED_RIGHT()))); }); }},
    };
    for (std::size_t number = 0; number < std::size(cases); ++number) {
        ClaimLease::holdUntil(ClaimLease::Clock::now() + std::chrono::minutes(1));
        EXPECT_EQ(cases[number].second(), cases[number].first) << "case " << number;
    }
    ClaimLease::lift();
}

TEST_F(Service, AFailedOperationIsAuditedWithItsCause)
{
    const auto detailOf = [&](auto work) {
        refusalOf([&] {
            SMAuditObject audit(admin(), L"createUser", Nerbaudit::Minor);
            audit.addInfo().setMainDes(L"main \n\n");
            audited<SM_EXCEED_RIGHT, As<BAD_PARAM, LogResult::InvalidParameter>, Unrecorded<SM_USER_LOCKED>,
                    Unrecorded<SM_LOGIN_FAILURE>>(audit, kName, work, [](const SM_LOGIN_FAILURE& failure) {
                return SMAuditDes::handleLoginFailure(failure, true, userNamed(L"nobody"));
            });
        });
        EXPECT_EQ(lastAudit()["result"], 1);
        return lastAudit()["detail"];
    };
    EXPECT_EQ(detailOf(throwing(SM_EXCEED_RIGHT())), "main \n" + cause(LogResult::ExceedRight));
    EXPECT_EQ(detailOf(throwing(BAD_PARAM())), "main \n" + cause(LogResult::InvalidParameter));
    EXPECT_EQ(detailOf(throwing(CORBA::NO_MEMORY())), "main \n" + cause(LogResult::SystemException));
    EXPECT_EQ(detailOf(throwing(SM_MIT_ERROR())), "main \n" + cause(LogResult::UnknownException));
    EXPECT_EQ(detailOf(throwing(SM_LOGIN_FAILURE(0, L"", L"", L"", false, 0))),
              "main \n" + cause(LogResult::UnlockUnknownUser));
    EXPECT_EQ(detailOf(throwing(SM_USER_LOCKED())), "main \n\n");
}

TEST_F(Service, AListOperationIsAuditedOnceWithItsCounts)
{
    admin();
    const struct {
        std::size_t succeeded;
        int result;
        const char* counts;
    } cases[] = {{5, 0, "Total.*5.*Succeeded.*5.*Failed.*0"},
                 {3, 2, "Total.*5.*Succeeded.*3.*Failed.*2"},
                 {0, 1, "Total.*5.*Succeeded.*0.*Failed.*5"}};
    for (const auto& each : cases) {
        const std::size_t before = auditRecords().size();
        {
            SMAuditObject audit(admin(), L"deleteUser", Nerbaudit::Major);
            audit.setList(5);
            audit.setListResult(each.succeeded);
        }
        ASSERT_EQ(auditRecords().size(), before + 1);
        const auto record = lastAudit();
        EXPECT_EQ(record["result"], each.result);
        EXPECT_THAT(record["detail"].get<std::string>(), testing::MatchesRegex(each.counts));
        EXPECT_EQ(record["operation"], "Delete user");
        EXPECT_EQ(record["user"], "Administrator");
        EXPECT_EQ(record["terminal"], kTerminal);
        EXPECT_EQ(record["level"], 2);
    }
}

TEST_F(Service, ServicesForgersAndSwitchedOffOperationsLeaveNoRecord)
{
    SecurityToken forged = admin();
    forged[forged.length() - 1] ^= 1;
    const std::size_t before = auditRecords().size();

    SMAuditObject(serviceToken(), L"createUser", Nerbaudit::Minor).CAuditBegin();
    SMAuditObject(forged, L"createUser", Nerbaudit::Minor).CAuditBegin();
    SMAuditObject(admin(), L"createUser", Nerbaudit::Minor, false).setResult(AuditResult::Success);
    SMAuditObject(admin(), L"createUser", Nerbaudit::Minor).setWritable(false);

    EXPECT_EQ(auditRecords().size(), before);
}

TEST_F(Service, ADetailedRecordSurvivesALostMarkerAndARefusingWorker)
{
    struct Package : AuditDetailBase {
        Package() : AuditDetailBase(PkgType::AuditDetail) {}
    };
    admin();
    SMDealThread::instance()->close();
    for (const wchar_t* text : {L"rights", L"rights${OCCUPY}$"}) {
        const std::size_t before = auditRecords().size();
        {
            SMAuditObject audit(admin(), L"grantAccess", Nerbaudit::Minor);
            audit.addInfo().setMainDes(text);
            audit.setRecordDetail(true);
            audit.setRecordDetailInfo(std::make_unique<Package>());
            audit.setResult(AuditResult::Success);
        }
        EXPECT_EQ(auditRecords().size(), before + 1);
        EXPECT_EQ(lastAudit()["detail"], "rights");
    }
    SMDealThread::instance()->open();
}

TEST_F(Service, AnIteratorEndsWithItsLastPageOrAfterAnIdleDay)
{
    SMIteratorMgr& iterators = *SMIteratorMgr::instance();
    const auto page = [&](std::uint64_t id, std::uint32_t size) {
        auto ids = toSequence<SOIDSeq>({"untouched"});
        iterators.getStringIterNext(id, size, &ids);
        return toVector(ids);
    };
    const std::uint64_t used = iterators.addStringIter(StringIterator({"a", "b", "c"}));
    const std::uint64_t idle = iterators.addStringIter(StringIterator({"a"}));

    pass(23h);
    EXPECT_THAT(page(used, 2), testing::ElementsAre("a", "b"));
    pass(2h);

    EXPECT_THAT(page(idle, 2), testing::ElementsAre("untouched"));
    EXPECT_THAT(page(used, 2), testing::ElementsAre("c"));
    EXPECT_THAT(page(used, 2), testing::ElementsAre("untouched"));
}

} // namespace
} // namespace Nerbsm::Testing
