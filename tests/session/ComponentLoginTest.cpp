// Hidden logins, service and temporary tokens, and one-time keys.

#include "platform/crypto/NerbRSACipher.h"
#include "session/login/NBLoginProcess.h"
#include "support/Accounts.h"
#include "support/Sessions.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using enum LoginReason;

SecurityToken neLogin(const std::wstring& user)
{
    UserAccount_var account;
    SecurityToken token =
        own(sessions().neLogin(userNamed(user), sent(kPassword), kTerminal, kClientType, account.out()));
    EXPECT_EQ(account->userName.name.in(), user);
    return token;
}

SecurityToken assignedLogin(const std::wstring& user, std::string_view password = kPassword)
{
    return own(sessions().assignedLogin(userNamed(user), sent(password), kTerminal));
}

/// A maintenance terminal's key, as the operator's client reads it.
struct LMTKey {
    LMTKey(const SecurityToken& token, const NerbRSACipher::KeyPair& client)
    {
        PasswordString_var parts[3];
        sessions().getLMTOneTimeKey(token, toSequence<PasswordString>(client.publicKey), parts[0].out(), parts[1].out(),
                                    parts[2].out());
        const auto read = [&](const PasswordString& part) {
            return NerbRSACipher::decryptAESWithPrivateKey(std::string(begin(part), end(part)), client.privateKey)
                .value();
        };
        sRan = read(parts[0].in());
        digest = read(parts[1].in());
        authcode = read(parts[2].in());
    }

    std::optional<LoginReason> tryAs(const std::wstring& user) const
    {
        return loginRefusalOf([&] {
            UserAccount_var account;
            CORBA::String_var answered;
            EXPECT_TRUE(isLive(own(
                sessions().neLoginBySRan(userNamed(user), sRan, authcode, kTerminal, account.out(), answered.out()))));
            EXPECT_EQ(answered.in(), digest);
        });
    }

    std::string sRan;
    std::string digest;
    std::string authcode;
};

TEST_F(Service, HiddenSessionsAreNotListedAndEndQuietly)
{
    const auto assigned = assignedLogin(userIn(admin(), L"alice"));
    EXPECT_EQ(lastAudit()["user"], "alice");
    const std::size_t audited = auditRecords().size();
    EventRecorder events;

    const auto element = neLogin(L"alice");
    EXPECT_TRUE(isLive(element) && isLive(assigned));
    EXPECT_THROW(sessions().getUserLoginSessions(admin(), userNamed(L"alice")), SM_UNKNOWN_LOGIN_USER);
    EXPECT_EQ(own(sessions().getSessionByRemoteIP(kTerminal)).length(), 3U);

    sessions().neLogout(element);
    sessions().assignedLogout(assigned);
    for (const SecurityToken& token : {element, assigned}) {
        EXPECT_FALSE(isLive(token));
        EXPECT_EQ(storedStatus(token), std::nullopt);
    }
    EXPECT_EQ(auditRecords().size(), audited);
    EXPECT_TRUE(events.of(SMEvent::kSessionsLoggedOut).empty());
}

TEST_F(Service, SingleUserModeKeepsOutAnAssignedLoginButNotAnNE)
{
    userIn(admin(), L"alice");
    sessions().setSystemMode(admin(), SINGLE_USER_MODE, 0);

    EXPECT_EQ(loginRefusalOf([] { assignedLogin(L"alice"); }), SingleUserMode);
    EXPECT_TRUE(isLive(neLogin(L"alice")));
}

TEST_F(Service, NoRoadAdmitsADisabledAccount)
{
    createUser(admin(), L"agent");
    db()->execute("update tbl_SMUser set nerb_usertype = :1 where UserName = 'agent'", int{EXTERNAL_USER});
    restart();
    const auto northbound = [] { return own(NBLoginProcess(userNamed(L"agent"), sent(kPassword), kTerminal).login()); };
    EXPECT_TRUE(sessions().isServiceToken(northbound()));
    EXPECT_EQ(tryLogin(L"agent"), NorthboundAccount);
    EXPECT_EQ(loginRefusalOf([] { assignedLogin(L"agent", kWrongPassword); }), WrongCredentials);

    db()->execute("update tbl_SMUser set nerb_accountvalidity = 0 where UserName = 'agent'");
    restart();

    EXPECT_EQ(loginRefusalOf(northbound), InvalidAccount);
    EXPECT_EQ(loginRefusalOf([] { assignedLogin(L"agent"); }), InvalidAccount);
    EXPECT_EQ(loginRefusalOf([] { neLogin(L"agent"); }), InvalidAccount);
}

TEST_F(Service, EveryRoadOfALoginStoresAnOlderFormAgainAtTheCurrentCost)
{
    using Road = std::function<void(const std::wstring& user)>;
    const std::pair<const wchar_t*, Road> roads[] = {
        {L"ne", [](const std::wstring& user) { neLogin(user); }},
        {L"assigned", [](const std::wstring& user) { assignedLogin(user); }},
        {L"north",
         [](const std::wstring& user) { own(NBLoginProcess(userNamed(user), sent(kPassword), kTerminal).login()); }},
    };
    for (const auto& [user, road] : roads) {
        createUser(admin(), user);
    }
    setUserType(L"north", EXTERNAL_USER);
    setSetting("passwordHash/MemoryKiB", "64");

    for (const auto& [user, road] : roads) {
        road(user);
        EXPECT_THAT(*db()->value<std::string>("select nerb_password from tbl_SMUser where UserName = :1", user),
                    testing::HasSubstr("$argon2id$64$1$"))
            << narrow(user);
    }
}

TEST_F(Service, AnAssignedLoginOfADisabledAccountCountsNoAttempt)
{
    userIn(admin(), L"alice");
    users().setAccountValidity(admin(), userNamed(L"alice"), false);
    const int maxTries = SMPolicyCacheMgrSingleton::instance()->getMaxLoginNum();

    for (int tried = 0; tried <= maxTries; ++tried) {
        const char* password = tried % 2 == 0 ? kPassword : kWrongPassword;
        EXPECT_EQ(loginRefusalOf([&] { assignedLogin(L"alice", password); }), InvalidAccount) << tried;
    }

    users().setAccountValidity(admin(), userNamed(L"alice"), true);
    EXPECT_EQ(tryLogin(L"alice"), std::nullopt);
}

TEST_F(Service, AServiceTokenNeedsNoSessionButItsOwnSign)
{
    SecurityToken_var token;
    ASSERT_EQ(sessions().getServiceToken("", "", "Alarms", token.out()), 1);

    sessions().logout(token.in());
    EXPECT_TRUE(isLive(token.in()));
    EXPECT_FALSE(isLive(forged(token.in())));
    EXPECT_FALSE(sessions().isServiceToken(admin()));
}

TEST_F(Service, ATemporaryTokenHasNoGroupsAndSoonEnds)
{
    SecurityToken token;
    sessions().getExceptToken(userNamed(userIn(admin(), L"alice", {L"SMManagers"})), kTerminal, kClientType, token);

    EXPECT_EQ(own(sessions().getSession(token)).groups.length(), 0U);
    EXPECT_EQ(storedStatus(token), std::nullopt);
    tickFor(230s, {token});
    EXPECT_TRUE(isLive(token));
    tickFor(90s, {token});
    EXPECT_FALSE(isLive(token));
}

TEST_F(Service, AKeyGivesItsTokenExactlyOnce)
{
    CORBA::String_var used;
    CORBA::String_var stale;
    sessions().getKey(admin(), used.out());
    sessions().getKey(admin(), stale.out());

    EXPECT_EQ(tokenText(own(sessions().getToken(used))), tokenText(admin()));
    EXPECT_THROW(sessions().getToken(used), SM_WRONG_PASSWORD);
    EXPECT_THROW(sessions().getToken(""), SM_WRONG_PASSWORD);
    tickFor(380s, {admin()});
    EXPECT_THROW(sessions().getToken(stale), SM_WRONG_PASSWORD);
    EXPECT_THROW(sessions().getKey(forged(admin()), used.out()), SM_INVALID_TOKEN);
}

TEST_F(Service, AMaintenanceTerminalsKeyLogsItsOwnerInExactlyOnce)
{
    const auto client = NerbRSACipher::generateKeyPair();
    const auto alice = login(userIn(admin(), L"alice"));
    const LMTKey key(alice, client);
    const LMTKey stale(alice, client);
    LMTKey guessed = key;
    guessed.authcode = stale.authcode;

    EXPECT_EQ(guessed.tryAs(L"alice"), WrongCredentials);
    EXPECT_EQ(key.tryAs(kAdmin), WrongCredentials);
    EXPECT_EQ(key.tryAs(L"alice"), std::nullopt);
    EXPECT_EQ(key.tryAs(L"alice"), WrongCredentials);

    EXPECT_THROW(LMTKey(serviceToken(), client), SM_INVALID_TOKEN);
    EXPECT_STREQ(thrownBy<SM_BUILD_LMT_ONE_TIME_KEY_FAILED>([&] {
                     LMTKey(alice, {"no key", ""});
                 }).text,
                 "up LMT one time info failed");
    tickFor(370s);
    EXPECT_EQ(stale.tryAs(L"alice"), WrongCredentials);
}

} // namespace
} // namespace Nerbsm::Testing
