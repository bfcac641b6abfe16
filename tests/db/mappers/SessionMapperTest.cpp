#include "db/mappers/SMDBSessionManager.h"
#include "support/EngineTest.h"

namespace Nerbsm::Testing {
namespace {

class SessionMapper : public EngineTest {
protected:
    void add(ID sessionID, ID userID, SessionStatus status)
    {
        Session session;
        session.setSessionID(sessionID);
        session.setUserID(userID);
        session.setStatus(status);
        session.setLoginDateTime(1234);
        session.setTerminalID(kAwkwardOID);
        session.setClientType(2001);
        session.setIsNeedShow(false);
        session.setLastFreshTime(0);
        ASSERT_TRUE(mapper.addSession(session, "it's " + std::to_string(sessionID)).succeeded());
    }

    static Lines statuses() { return select("select SessionID, Status from tbl_SessionTable"); }

    SMDBSessionManager mapper{"SessionManager", *SMDBTransactionManagerSingleton::instance()};
};

TEST_F(SessionMapper, GivesBackWhatWasStored)
{
    ID largest = -1;
    mapper.getMaxSessionID(largest);
    EXPECT_EQ(largest, 0);
    add(12, 3, SessionStatus::Asleep);
    add(7, 4, SessionStatus::Active);

    Session read;
    ASSERT_TRUE(mapper.getSessionByID(12, read).succeeded());
    EXPECT_EQ(mapper.getSessionByID(13, read).getResult(), SMGlobalInfo::UNKNOWN);
    EXPECT_EQ(std::tuple(read.getSessionID(), read.getUserID(), read.getStatus(), read.getLoginDateTime(),
                         read.getTerminalID(), read.getClientType(), read.getIsNeedShow()),
              std::tuple(12, 3, SessionStatus::Asleep, 1234, kAwkwardOID, 2001, false));
    EXPECT_NEAR(read.getLastFreshTime(), Clock::now(), 60);

    std::string authSessionID;
    mapper.getAuthSessionIDBySessionID(7, authSessionID);
    mapper.getAuthSessionIDBySessionID(8, authSessionID);
    EXPECT_EQ(authSessionID, "it's 7");

    mapper.getMaxSessionID(largest);
    mapper.deleteSessionByID(largest);
    IDs ids{1};
    mapper.readAllSessionID(ids);
    EXPECT_EQ(ids, (IDs{1, 7}));
}

TEST_F(SessionMapper, OnlyTheChangeByIdReachesASessionThatIsNotActive)
{
    add(1, 10, SessionStatus::Active);
    add(2, 10, SessionStatus::Asleep);
    add(3, 9, SessionStatus::Active);
    add(4, 9, SessionStatus::Active);

    std::set<std::int32_t> disabled;
    std::set<std::int32_t> ended;
    mapper.updateStatusByUserID(manyIDs(10), SessionStatus::Disabled, disabled);
    mapper.updateStatusByIDExcept(3, SessionStatus::SingleUserMode, ended);
    EXPECT_EQ(statuses(), (Lines{"1|8", "2|6", "3|1", "4|5"}));
    EXPECT_EQ(disabled, (std::set<std::int32_t>{1})) << "the rows changed";
    EXPECT_EQ(ended, (std::set<std::int32_t>{4})) << "the rows changed";

    mapper.updateStatusByID(2, SessionStatus::KickedOut);
    EXPECT_EQ(statuses(), (Lines{"1|8", "2|4", "3|1", "4|5"}));
}

TEST_F(SessionMapper, AStatusThatComesLateLeavesASessionThatWasForcedOutAsItIs)
{
    add(1, 10, SessionStatus::KickedOut);
    add(2, 10, SessionStatus::OutsideDuration);
    add(3, 10, SessionStatus::Asleep);

    for (const SessionStatus late : {SessionStatus::Asleep, SessionStatus::Active, SessionStatus::Idle}) {
        mapper.updateStatusUnlessEnded(1, late);
        mapper.updateStatusUnlessEnded(2, late);
    }
    mapper.updateStatusUnlessEnded(3, SessionStatus::Active);
    EXPECT_EQ(statuses(), (Lines{"1|4", "2|13", "3|1"}));

    mapper.updateStatusUnlessEnded(1, SessionStatus::Disabled);
    mapper.updateStatusByID(2, SessionStatus::Active);
    EXPECT_EQ(statuses(), (Lines{"1|8", "2|1", "3|1"})) << "an end over an end; the plain change, whatever the status";
}

} // namespace
} // namespace Nerbsm::Testing
