// Single-user mode, at once and after a delay.

#include <future>

#include "session/SessionCenter.h"
#include "support/Sessions.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;

/// The text and the value of each announcement about the mode.
std::vector<std::pair<std::wstring, CORBA::Long>> announcements(EventRecorder& events)
{
    return toVector(events.of(SMEvent::kSystemModeSwitched), [](const EventRecorder::Event& event) {
        // The value starts at -1, so an announcement whose payload is not a CORBA::Long shows up
        // as -1 in the comparison instead of passing for a real number.
        CORBA::Long value = -1;
        event.additional >>= value;
        return std::pair(event.description, value);
    });
}

TEST_F(Service, SingleUserModeEndsEveryOtherSessionAndOutlivesARestart)
{
    // Alice belongs to both management groups, so her refusal shows that membership does not give
    // the right to switch. A forged token fails differently, as an invalid token and not as a
    // missing right.
    const auto alice = login(userIn(admin(), L"alice", {L"Administrators", L"SMManagers"}));
    EXPECT_THROW(sessions().setSystemMode(alice, SINGLE_USER_MODE, 0), SM_EXCEED_RIGHT);
    EXPECT_THROW(sessions().setSystemMode(serviceToken(), SINGLE_USER_MODE, 0), SM_EXCEED_RIGHT);
    EXPECT_THROW(sessions().setSystemMode(forged(admin()), SINGLE_USER_MODE, 0), SM_INVALID_TOKEN);
    // Recording starts after the refused requests, so the first logout event found below stems
    // from the switch itself.
    EventRecorder events;

    sessions().setSystemMode(admin(), SINGLE_USER_MODE, 0);

    EXPECT_EQ(lastAudit()["result"], AuditResult::Success);
    EXPECT_FALSE(isLive(alice));
    EXPECT_EQ(storedStatus(alice), SessionStatus::SingleUserMode);
    EXPECT_EQ(recordedStatus(alice), LoginRecStatus::EndedBySingleUserMode);
    EXPECT_EQ(recordedStatus(admin()), LoginRecStatus::Online);
    EXPECT_EQ(events.of(SMEvent::kSessionsLoggedOut).at(0).payload<LogoutEventInfo>().sessionID, sessionID(alice));
    // The administrator's own name is refused too while his session holds the mode. The failure
    // names the terminal of that session, not the one that the new login came from.
    const auto second = thrownBy<SM_LOGIN_FAILURE>([] { login(kAdmin, kAdminPassword, "192.0.2.2"); });
    EXPECT_TRUE(second.occupied);
    EXPECT_STREQ(second.occupyingTerminal, L"192.0.2.1");
    const SessionCenter& table = *SessionCenterSingleton::instance();
    EXPECT_EQ(table.checkSystemPolicy(L"alice"), SessionResult::SingleUserMode);
    EXPECT_EQ(table.checkSystemPolicy(kAdmin), SessionResult::SingleUserMode);

    // The mode has to come back from storage here, and the administrator's token must still be
    // good for the query after it.
    restart();
    EXPECT_EQ(tryLogin(L"alice"), LoginReason::SingleUserMode);
    EXPECT_EQ(sessions().getSystemMode(admin()), SINGLE_USER_MODE);

    sessions().setSystemMode(admin(), MULTI_USER_MODE, 0);
    EXPECT_EQ(SessionCenterSingleton::instance()->checkSystemPolicy(L"alice"), SessionResult::Pass);
    restart();
    // Lifting the mode does not bring back a session that it ended. Alice has to log in anew,
    // which is possible again.
    EXPECT_FALSE(revives(alice));
    EXPECT_EQ(tryLogin(L"alice"), std::nullopt);
}

TEST_F(Service, ADelayedSwitchIsAnnouncedAndAuditedWhenItHappens)
{
    const auto alice = login(userIn(admin(), L"alice"));
    EventRecorder events;

    sessions().setSystemMode(admin(), SINGLE_USER_MODE, 60);

    // The last audit entry is still that of a login: accepting a delayed request writes none, and
    // the entry for the switch follows when it takes place.
    EXPECT_EQ(lastAudit()["operation"], "Log in");
    // While a switch is pending, no other change of mode is accepted, even from the session that
    // asked for it.
    EXPECT_THROW(sessions().setSystemMode(admin(), MULTI_USER_MODE, 0), SM_CHANGE_MODE_FORBIDDEN);
    // After 50 of the 60 seconds the old mode still holds; the 10 seconds below reach the due time
    // exactly.
    pass(50s);
    EXPECT_EQ(sessions().getSystemMode(alice), MULTI_USER_MODE);

    pass(10s);
    EXPECT_FALSE(isLive(alice));
    EXPECT_EQ(lastAudit()["result"], AuditResult::Success);
    // The value is the time left in seconds: 60 when the switch is requested, 0 when it happens.
    EXPECT_THAT(announcements(events),
                ElementsAre(std::pair(L"maintenance mode", 60), std::pair(L"maintenance mode", 0)));
    EXPECT_THROW(sessions().cancelSettingMode(admin()), SM_MODE_ALREADY_CHANGED);
}

TEST_F(Service, ADelayedSwitchEndsWithACancelOrWithTheSessionThatAskedForIt)
{
    // Four ways to end a pending switch: an explicit cancel, two kinds of logout by the asking
    // session, and a logout forced on it by another session.
    const std::function<void(const SecurityToken&)> cancels[] = {
        [](const SecurityToken& asking) { sessions().cancelSettingMode(asking); },
        [](const SecurityToken& asking) { sessions().logout(asking); },
        [](const SecurityToken& asking) { sessions().assignedLogout(asking); },
        [&](const SecurityToken& asking) { sessions().logoutOtherBySessionid(admin(), sessionID(asking)); },
    };
    for (const auto& cancel : cancels) {
        const auto asking = login(kAdmin, kAdminPassword);
        sessions().setSystemMode(asking, SINGLE_USER_MODE, 20);
        // The same user in another session may not cancel: the request belongs to the session, not
        // to the account.
        EXPECT_THROW(sessions().cancelSettingMode(admin()), SM_SESSION_INCONSISTENT);
        // The recorder is created after the request, so the announcement of the 20 seconds is not
        // in its list. For a cancel, the value carries the asking session's ID instead of seconds.
        EventRecorder events;

        cancel(asking);

        pass(20s);
        EXPECT_EQ(sessions().getSystemMode(admin()), MULTI_USER_MODE);
        EXPECT_THAT(announcements(events), ElementsAre(std::pair(L"cancel mode", sessionID(asking))));
    }
}

// The first switch is due and its timer is already running, but held up by the lock, when the
// request is cancelled and replaced. Once the lock is free, the late timer must not take the new
// 60-second request for its own.
TEST_F(Service, ACancelledSwitchThatWasAlreadyDueDoesNotRunTheNextRequestEarly)
{
    sessions().setSystemMode(admin(), SINGLE_USER_MODE, 10);
    WriteGuard guard(SessionMutex);
    Clock::advance(10s);
    auto timers = std::async(std::launch::async, [] { sessions().scheduler().runDueTimers(); });
    // The thread must still be blocked here. Had it finished, the cancel below would come after
    // the switch and the race would not be tested.
    ASSERT_EQ(timers.wait_for(100ms), std::future_status::timeout) << "the switch waits for the lock";

    sessions().cancelSettingMode(admin());
    sessions().setSystemMode(admin(), SINGLE_USER_MODE, 60);
    // The lock has to go before the wait for the thread, which otherwise could not finish, and
    // neither could the test.
    guard.release();
    timers.get();

    EXPECT_EQ(sessions().getSystemMode(admin()), MULTI_USER_MODE);
}

TEST_F(Service, ADelayedSwitchIsDroppedWhenItsSessionHasFallenAsleep)
{
    const auto alice = login(userIn(admin(), L"alice"));
    sessions().setSystemMode(admin(), SINGLE_USER_MODE, 400);

    // Only alice is kept active for the 400 seconds, so the administrator's session falls asleep
    // before its switch is due.
    tickFor(400s, {alice});

    EXPECT_EQ(sessions().getSystemMode(alice), MULTI_USER_MODE);
    ASSERT_TRUE(revives(admin()));
    // A switch still pending would make this call throw, as it does in the test of the delayed
    // switch, so this also shows that the request is gone.
    EXPECT_NO_THROW(sessions().setSystemMode(admin(), MULTI_USER_MODE, 0));
}

TEST_F(Service, AMarkerFileMeansEmergencyMode)
{
    EXPECT_FALSE(sessions().isEmergencyMode());
    // The file is empty, so its presence alone counts, and it is noticed without a restart.
    root.write("var/.emergencysystem", "");
    EXPECT_TRUE(sessions().isEmergencyMode());
}

} // namespace
} // namespace Nerbsm::Testing
