/*
 * Logs a user in by ticket through an authenticator that the test installs, and checks that a
 * ticket never turns into a local password. `Tickets` sets the "RemoteLocal" mode, `TicketFactory`
 * supplies the `TicketOffice`, and `present` or `presentAsClient` drives the login. The factory is
 * installed anew after a restart before further remote logins, while the refusals in between are
 * checked without it.
 */
#include "session/SessionManagerImpl.h"
#include "session/login/AuthFactorySingleton.h"
#include "session/remote/RemoteStory.h"
#include "support/Sessions.h"

namespace Nerbsm::Testing {
namespace {

using enum LoginReason;

/// An integrator's authenticator: it knows one password, and takes each ticket once.
class TicketOffice : public IAuth {
public:
    AuthResult authenticate(const Credentials& credentials, Attributes&) override
    {
        return credentials.secret == kRemotePassword ? AuthResult::Success : AuthResult::WrongPassword;
    }

    AuthResult authenticateTicket(const Credentials& credentials, Attributes&) override
    {
        // `emplace` reports false for a ticket already in the set, so a second use is refused.
        return m_spent.emplace(credentials.secret).second ? AuthResult::Success : AuthResult::UnknownOrWrong;
    }

private:
    std::set<std::string> m_spent;
};

class TicketFactory : public AuthFactory {
public:
    TicketFactory() : AuthFactory({}) {}

private:
    // Each office starts with no spent tickets, so the refusal of a repeated ticket needs both
    // logins to reach the same instance.
    std::shared_ptr<IAuth> makeAuth() const override { return std::make_shared<TicketOffice>(); }
};

class Tickets : public RemoteStory {
protected:
    Tickets()
    {
        configure("ldapAuth.cfg", "ServerURI=ldap://127.0.0.1:1\nLDAPBindType=1");
        configure("ldapSchema.cfg", "UserBaseDN=dc=test\nGroupBaseDN=dc=test");
        useMode("RemoteLocal");
    }

    static SecurityToken present(const char* ticket)
    {
        SessionManagerImpl& sessions = *SessionManagerSingleton::instance();
        const CORBA::String_var key = sessions.SSOLogin(userNamed(L"tina"), sent(ticket), kTerminal);
        return own(sessions.getToken(key));
    }

    /// The client's form of the ticket login, which also reports the account.
    static SecurityToken presentAsClient(const char* ticket, UserAccount_var& account)
    {
        SecuritySession_var session;
        SystemMode mode{};
        std::int16_t ignored = 0;
        std::int32_t unused = 0;
        bool restricted = false;
        return own(SessionManagerSingleton::instance()->CSPSSOLogin(
            userNamed(L"tina"), sent(ticket), kTerminal, account.out(), ignored, unused, session.out(), mode,
            restricted, unused, kClientType, ignored, ignored, ignored));
    }
};

TEST_F(Tickets, TheInstalledAuthenticatorsTakeNone)
{
    EXPECT_EQ(reasonOf(thrownBy<SM_LOGIN_FAILURE>([] { present("ST-1"); })), WrongCredentials);
}

TEST_F(Tickets, ASpentTicketIsNoLocalPassword)
{
    AuthFactorySingleton::init(std::make_unique<TicketFactory>());
    EXPECT_TRUE(isLive(present("ST-1")));
    EXPECT_THROW(present("ST-1"), SM_LOGIN_FAILURE);

    UserAccount_var account;
    EXPECT_TRUE(isLive(presentAsClient("ST-3", account)));
    EXPECT_STREQ(account->userName.name, L"tina");
    EXPECT_THROW(presentAsClient("ST-3", account), SM_LOGIN_FAILURE);

    // The spent ticket must fail as a password, and so must an empty one, since the account has no
    // local password yet.
    restart();
    EXPECT_EQ(refusal(L"tina", "ST-1"), WrongCredentials);
    EXPECT_EQ(refusal(L"tina", ""), WrongCredentials);

    AuthFactorySingleton::init(std::make_unique<TicketFactory>());
    // This password login comes before the ticket, so that the last check can tell whether the
    // ticket replaced what it left.
    login(L"tina", kRemotePassword);
    present("ST-2");

    restart();
    EXPECT_EQ(refusal(L"tina", "ST-2"), WrongCredentials);
    EXPECT_EQ(refusal(L"tina"), kAdmitted);
}

TEST_F(Tickets, AnAccountWithoutALocalPasswordIsRefusedAfterAsMuchWorkAsAWrongPassword)
{
    // At the tests' usual cost the hash is too cheap to stand out from the rest of a refusal.
    setSetting("passwordHash/MemoryKiB", "16384");
    AuthFactorySingleton::init(std::make_unique<TicketFactory>());
    // Creates tina by ticket alone, hence without a local password, whereas alice gets one from
    // `userIn`.
    present("ST-1");
    userIn(admin(), L"alice");
    useMode("Local");

    const double wrongPassword = processorSecondsOf([] { EXPECT_EQ(refusal(L"alice"), WrongCredentials); });
    const double noPassword = processorSecondsOf([] { EXPECT_EQ(refusal(L"tina"), WrongCredentials); });
    // A quarter leaves room for noise: if the wrong password takes 0.04 s, the missing one must
    // take over 0.01 s.
    EXPECT_GT(noPassword, wrongPassword / 4) << noPassword << " s against " << wrongPassword;
}

} // namespace
} // namespace Nerbsm::Testing
