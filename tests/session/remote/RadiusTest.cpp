/*
 * Checks logins and accounting against a real RADIUS server. The fixture serves one user with
 * groups, a description and two Class values, and points the settings at the server's ports. Tests
 * change the reply, the shared secret or the mode, and look at the refusal reason, the groups and
 * the server's accounting lines. Some run a login on a second thread and follow the server's
 * output to learn when it is waiting. These also cover the login queue, the lease and reloads
 * under load.
 */
#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "framework/token/SMToken.h"
#include "platform/sql/ClaimLease.h"
#include "session/SessionCenter.h"
#include "session/remote/RemoteStory.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"
#include "support/Await.h"
#include "support/Sessions.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::SizeIs;
using testing::StartsWith;
using enum LoginReason;

class Radius : public RemoteStory {
protected:
    Radius()
    {
        // One Filter-Id carries two group names joined by a colon, of which only "ops" exists
        // locally. The first Class value starts with a zero byte, so code that treated it as a C
        // string would lose it.
        serve("Filter-Id += \"ops:unknown\", Reply-Message = \"On call\", Class += 0x00ff3b20, Class += 0x01");
        configure("auth.cfg", "AuthType=1");
        // The ports are read after the server has started, since it may have had to change them.
        configure("radiusAuth.cfg",
                  "Server=127.0.0.1\nNASIP=192.0.2.99\nAuthPort=" + std::to_string(server.authPort()) +
                      "\nAcctPort=" + std::to_string(server.accountingPort()) + "\nSharedSecret=" + server.kSecret);
        // Attribute 18 is Reply-Message, so the description comes from the text served above.
        configure("radiusAttr.cfg", "UserDesc=18");
        useMode("RemoteLocal");
    }

    void serve(const std::string& reply, const std::string& password = kRemotePassword)
    {
        // The first line holds what the request is checked against, the indented one what the
        // reply contains. The file is replaced as a whole, so only rita is known afterwards.
        server.serve("rita Cleartext-Password := \"" + password + "\"\n\t" + reply + '\n');
    }

    RadiusServer server;
};

TEST_F(Radius, AFirstLoginCreatesTheUserAndALaterOneFollowsTheServer)
{
    createGroup(admin(), L"region", SSA_GROUP);

    login(L"rita", kRemotePassword);
    EXPECT_THAT(groupsOf(L"rita"), ElementsAre(L"ops"));
    EXPECT_STREQ(storedAccount(L"rita").description, L"On call");
    settle();

    // "SMManagers" counts here, whereas "region", created as an SSA_GROUP, and the empty name
    // between the two colons do not. The reply has no Reply-Message, which clears the description.
    serve("Filter-Id += \"noc\", Filter-Id += \"region::SMManagers\"");
    login(L"rita", kRemotePassword);
    EXPECT_THAT(groupsOf(L"rita"), ElementsAre(L"SMManagers", L"noc"));
    EXPECT_STREQ(storedAccount(L"rita").description, L"");

    serve("Filter-Id += \"noc\", Cisco-AVPair += \"ops\"");
    // Groups now come from the vendor's attribute, so "noc" in the Filter-Id no longer counts.
    configure("radiusAttr.cfg", "VendorID=9\nUserGroups=1\nUserDesc=0");
    reload();
    login(L"rita", kRemotePassword);
    EXPECT_THAT(groupsOf(L"rita"), ElementsAre(L"ops"));

    // A reply that names no group takes away those that the user had.
    serve("");
    login(L"rita", kRemotePassword);
    EXPECT_THAT(groupsOf(L"rita"), IsEmpty());
}

TEST_F(Radius, AccountingSendsTheClassBackUnchanged)
{
    const SecurityToken token = login(L"rita", kRemotePassword);
    // The fields follow the line format in the server's settings: user, session ID, both Class
    // values joined by a comma, the user's terminal, and the configured NASIP.
    const std::string session =
        " rita " + std::to_string(SMToken(token).getSessionID()) + " 0x00ff3b20,0x01 192.0.2.1 192.0.2.99 ";
    logout(token);
    SMDealThread::post<SMAccountRequestPkg>(PkgType::AccountingOff);
    SMDealThread::post<SMAccountRequestPkg>(PkgType::AccountingOn);
    // This session is left open on purpose, so that stopping the service has to end it and report
    // Admin-Reboot.
    login(L"rita", kRemotePassword);

    // The service stops before the lines are read, because the last expected line is the one that
    // the stop causes.
    stop();

    EXPECT_THAT(server.accounting(),
                ElementsAre("Start" + session, "Stop" + session, StartsWith("Accounting-Off"),
                            StartsWith("Accounting-On"), StartsWith("Start rita"), EndsWith("Admin-Reboot")));
}

TEST_F(Radius, OnlySilenceLetsTheLocalPasswordCount)
{
    ASSERT_EQ(refusal(L"rita"), kAdmitted);
    EXPECT_EQ(refusal(L"rita", "wrong"), WrongCredentials);
    EXPECT_EQ(refusal(L"rita", ""), WrongCredentials);
    EXPECT_EQ(refusal(L"nobody"), WrongCredentials);
    settle();

    configure("radiusAuth.cfg", "SharedSecret=wrong");
    reload();
    // The server does reply, though the secrets differ. A reply that fails the check still is not
    // silence, so rita's recorded password is not tried.
    EXPECT_EQ(refusal(L"rita"), WrongCredentials);

    // An acceptance from somebody who lacks the secret.
    server.serve("DEFAULT Auth-Type := Accept\n");
    EXPECT_EQ(refusal(L"mallory"), WrongCredentials);
    // The administrator and rita; the acceptance created no account for mallory.
    EXPECT_EQ(count("tbl_SMUser"), 2);

    server.stop();
    EXPECT_EQ(refusal(L"rita"), kAdmitted);
}

TEST_F(Radius, WithoutRecordedPasswordsAnUnknownNameIsRefusedAfterAsMuchWorkAsAKnownOne)
{
    // At the tests' usual cost the hash is too cheap to stand out from the rest of a refusal.
    setSetting("passwordHash/MemoryKiB", "16384");
    setConfValue("isRecordRemoteUserPwd", "NO");
    restart();
    reload();
    ASSERT_EQ(refusal(L"rita"), kAdmitted);

    // The smallest of three measurements counts, since other load on the machine can only add to a
    // figure.
    double known = std::numeric_limits<double>::max();
    double unknown = known;
    for (int round = 0; round < 3; ++round) {
        const auto refusedAs = [](const std::wstring& user) {
            return processorSecondsOf([&] { EXPECT_EQ(refusal(user, "wrong"), WrongCredentials) << user; });
        };
        known = std::min(known, refusedAs(L"rita"));
        // A new name each round, so that nothing left over from an earlier refusal can make a
        // later one cheaper.
        unknown = std::min(unknown, refusedAs(L"nobody" + std::to_wstring(round)));
    }
    // The two bounds allow a factor of 1.5 either way: if a known name takes 0.30 s, an unknown
    // one may take from 0.20 to 0.45 s.
    EXPECT_LT(unknown, known * 1.5) << unknown << " s against " << known;
    EXPECT_GT(unknown, known / 1.5) << unknown << " s against " << known;
}

TEST_F(Radius, ASignedRequestNeedsASignedReply)
{
    const std::string password(40, 'p'); // hidden in three blocks
    configure("radiusAuth.cfg", "MessageAuthenticator=1");
    reload();

    // The password is right, but the reply carries no signature, so the login is refused.
    serve("Filter-Id = ops", password);
    EXPECT_EQ(refusal(L"rita", password), WrongCredentials);
    // The zero only asks for the attribute; the server puts the computed signature in its place
    // when it sends the reply.
    serve("Filter-Id = ops, Message-Authenticator = 0x00", password);
    EXPECT_EQ(refusal(L"rita", password), kAdmitted);

    // The server drops what it cannot verify.
    configure("radiusAuth.cfg", "SharedSecret=wrong\nTimeout=1\nRetries=0");
    useMode("Remote");
    EXPECT_EQ(refusal(L"rita", password), RemoteUnavailable);
}

/// Logins run one at a time. One queued behind a login that waits for a silent server waits one lockTimeout at most,
/// and is then refused as a login that the service cannot serve.
TEST_F(Radius, ALoginQueuedBehindASlowOneIsRefusedAsAServiceFailureWithinOneLockTimeout)
{
    using namespace std::chrono_literals;
    constexpr auto kLockTimeout = 1s;
    setSetting("databaseparam/sm_dbase/lockTimeout", "1");
    restart();
    // The server logs a request signed with the wrong secret but does not answer it, which keeps
    // the first login busy for three seconds.
    configure("radiusAuth.cfg", "MessageAuthenticator=1\nSharedSecret=wrong\nTimeout=3\nRetries=0");
    useMode("Remote");

    auto slow = std::async(std::launch::async, [] { return refusal(L"rita"); });
    // The second login may start only once the first is waiting for the server; started earlier,
    // it might itself be the one that goes first.
    ASSERT_TRUE(awaitSign([&] { return server.said().find("Received Access-Request") != std::string::npos; }))
        << "the first login did not ask the server";
    const auto start = std::chrono::steady_clock::now();
    std::optional<LoginReason> queued;
    // The limit is 1 s plus 1 s of slack, so 2 s, still clearly under the 3 s that the first login
    // takes.
    EXPECT_NO_THROW(queued = refusal(L"rita"));
    // Well below the server's time-out, for which a login that waited for the first one would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLockTimeout + 1s);
    EXPECT_EQ(queued, ServiceFailure);
    EXPECT_EQ(slow.get(), RemoteUnavailable);
}

/// A login that waited for a silent server, and then falls back on the local password, looks at the lease again
/// before it admits the session: one whose lease ran out meanwhile admits none, as a login refused on entry.
TEST_F(Radius, ALoginWhoseLeaseRanOutWhileItWaitedForTheServerAdmitsNoSession)
{
    using Nerb::Sql::ClaimLease;
    if (database.isPostgres()) {
        GTEST_SKIP() << "the claim's watcher renews the lease that the test withdraws";
    }
    ASSERT_EQ(refusal(L"rita"), kAdmitted);
    const std::size_t before = SessionCenterSingleton::instance()->findSessionEx({L"rita"}).size();
    configure("radiusAuth.cfg", "MessageAuthenticator=1\nSharedSecret=wrong\nTimeout=2\nRetries=0");
    reload();
    // Counts the requests in the server's output so far. The search resumes one character after
    // each hit, so it moves on.
    const auto requests = [&] {
        const std::string said = server.said();
        std::size_t count = 0;
        for (auto at = said.find("Received Access-Request"); at != std::string::npos;
             at = said.find("Received Access-Request", at + 1)) {
            ++count;
        }
        return count;
    };
    // The login above has already left requests in the output, so only a higher count shows that
    // the new login is waiting.
    const std::size_t asked = requests();

    // The lease is good for a minute when the login starts, so a refusal can only come from a
    // later look at it.
    ClaimLease::holdUntil(ClaimLease::Clock::now() + std::chrono::minutes(1));
    // Three outcomes are told apart: a login refused with a reason, an admitted one, and the
    // CORBA::UNKNOWN that a lost lease leads to.
    auto waiting = std::async(std::launch::async, [] {
        try {
            return refusal(L"rita") ? "refused as a login" : "admitted";
        } catch (const CORBA::UNKNOWN&) {
            return "refused";
        }
    });
    ASSERT_TRUE(awaitSign([&] { return requests() > asked; })) << "the login did not ask the server";
    // The withdrawal has to fall within the two seconds during which the login waits for the
    // server.
    ClaimLease::withdraw();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the login did not end";
    EXPECT_EQ(std::string(waiting.get()), "refused");
    ClaimLease::lift();
    EXPECT_EQ(SessionCenterSingleton::instance()->findSessionEx({L"rita"}).size(), before);
}

TEST_F(Radius, SettingsCanBeReloadedDuringLoginsAndAccounting)
{
    constexpr int kLogins = 30;
    useMode("Remote");
    // The jthread asks its loop to stop and joins it when the test body ends, so reloads go on
    // through all logins and the accounting after them.
    std::jthread reloader([](const std::stop_token& done) {
        while (!done.stop_requested()) {
            reload();
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < kLogins; ++i) {
        logout(login(L"rita", kRemotePassword));
    }
    settle();

    // Thirty logins give sixty lines, a start and a stop each, so no reload may lose or repeat
    // one.
    EXPECT_THAT(server.accounting(), SizeIs(2 * kLogins));
}

} // namespace
} // namespace Nerbsm::Testing
