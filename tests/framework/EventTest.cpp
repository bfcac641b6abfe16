#include "framework/events/SMEventManager.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "framework/token/SMToken.h"
#include "session/SessionCenter.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

void notify(const char* source, const char* type, const CORBA::Any& attribute)
{
    Nerbem::EventBase event(type);
    event.setSourceClass(source);
    event.addAttribute(attribute);
    Nerbem::EventSupplierProxy().doPushEvent(event);
    settle();
}

TEST_F(Service, EventsAreNumberedAndAlarmsCarryEveryProperty)
{
    EventRecorder recorder;
    SMEventManager& sender = *SMEventManagerSingleton::instance();
    const std::int32_t first = sender.getCurMaxSeriesNO();

    sender.sendEvent(SMEvent::kRestrictedModeSwitched, L"SM_ROOT", L"", L"RestrictedMode");
    sender.sendProductEvent(SMEvent::kUserGroupChanged, L"", L"", L"", groupNamed(L"staff"), 42);
    EXPECT_EQ(sender.pushVADAlarmCommon("SecurityManager", 1, 299, "head", "more", 2), 0);

    const auto events = recorder.all();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_FALSE(events[0].isProduct);
    EXPECT_TRUE(events[1].isProduct);
    EXPECT_EQ(events[0].seriesNO, first);
    EXPECT_EQ(events[1].seriesNO, first + 1);
    EXPECT_EQ(events[1].sessionID, 42);
    EXPECT_STREQ(events[1].payload<UserGroupName>().name, L"staff");
    EXPECT_THAT(alarms().at(0).dump(),
                testing::HasSubstr(R"("ADDINFO":"more","ALARMID":299,"CLEARTYPE":2,)"
                                   R"("HEADSTR":"head","PARAMS":"","SUBSYS":"SecurityManager")"));
}

TEST_F(Service, OnlyTheMonitorsHeartbeatRefreshesASession)
{
    const CORBA::Long sessionID = SMToken(admin()).getSessionID();
    const auto lastSign = [&] {
        return SessionCenterSingleton::instance()->findSession(sessionID)->getLastFreshTime();
    };
    const std::int64_t atLogin = lastSign();
    pass(20s);

    notify("Stranger", "ClientHeartBeatEvent", toAny(sessionID));
    notify("SystemMonitorClass", "ClientHeartBeatEvent", toAny("no number"));
    EXPECT_EQ(lastSign(), atLogin);

    notify("SystemMonitorClass", "ClientHeartBeatEvent", toAny(sessionID));
    EXPECT_GE(lastSign(), atLogin + 20);
}

TEST_F(Service, APasswordNoticeRereadsThePasswordAndLogsItsUserOut)
{
    const CORBA::Long userID = SMToken(admin()).getUserID();
    settle();
    EventRecorder recorder;
    db()->execute("update tbl_SMUser set nerb_passwordexpirydate = 1700000000");

    notify("SystemMonitorClass", "CachePwdSyncEvent", toAny(userID + 1000));
    EXPECT_TRUE(isLive(admin()));
    notify("SystemMonitorClass", "CachePwdSyncEvent", toAny(userID));

    EXPECT_FALSE(isLive(admin()));
    EXPECT_THAT(SMRelCacheMgr::instance()->getUserCacheInfo(kAdmin),
                testing::Optional(testing::Field(&SMUserInfo::passwordChangeDay, 1700000000)));
    const auto events = recorder.of(SMEvent::kUserChanged);
    ASSERT_EQ(events.size(), 1U);
    const auto& change = events[0].payload<ChangeUserEventInfo>();
    EXPECT_STREQ(change.users[0].name, kAdmin);
    EXPECT_STREQ(change.params[0].name, "modify password");
    EXPECT_STREQ(change.params[0].value, "1700000000");
}

} // namespace
} // namespace Nerbsm::Testing
