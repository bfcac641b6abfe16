/*
 * Checks logins and group synchronization against a real LDAP server. The fixture serves one user
 * in two groups, writes the connection and schema settings, and starts in the mode that asks the
 * server before the local password. Tests then replace the served entries, put other settings on
 * top or change the mode, and look at the refusal reason, the stored account, the groups and the
 * events. Settings pile up within a test, so the order of the calls matters.
 */
#include "session/remote/RemoteStory.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
using enum LoginReason;

class Ldap : public RemoteStory {
protected:
    Ldap()
    {
        // The entries are served before the URI is written, because a server that finds its port
        // taken chooses other ports while it starts. The group "unknown" has no local counterpart
        // and must not appear among rita's groups.
        server.serve(rita + LdapServer::group("ops", {"rita"}) + LdapServer::group("unknown", {"rita"}));
        // A page of two entries stays below the three that the server gives out at once, so longer
        // lists have to be fetched in pages.
        configure("ldapAuth.cfg", "ServerURI=" + server.uri() + "\nCACertFile=" + server.file("ca.pem") +
                                      "\nPageSize=2\nBindDN=cn=reader,dc=test\nBindPassword=" + server.kReaderPassword);
        configure("ldapSchema.cfg", "UserBaseDN=ou=people,dc=test\nGroupBaseDN=ou=groups,dc=test");
        setSetting("common/SycnRemoteUserGroup", "1");
        useMode("RemoteLocal");
    }

    // Lines stay in force until a later call puts the same key above them. A test that needs a
    // clean start therefore puts the good content back first.
    void reconfigure(const std::string& lines, const char* file = "ldapAuth.cfg")
    {
        configure(file, lines);
        reload();
    }

    /// The names of the groups that are offered for deletion.
    static std::vector<std::wstring> synchronize(const SecurityToken& by)
    {
        UserGroupNameSeq_var all;
        UserGroupNameSeq_var deletable;
        userGroups().getAllRemoteGroups(by, all.out(), deletable.out());
        return toVector(deletable.in(), [](const UserGroupName& group) { return std::wstring(group.name.in()); });
    }

    LdapServer server;
    // Kept as text, because serve() replaces the whole directory and a test has to name rita again
    // if she is to stay in it.
    const std::string rita = LdapServer::user("rita", kRemotePassword);
};

TEST_F(Ldap, AFirstLoginCreatesTheUserAndALaterOneFollowsTheDirectory)
{
    // The right hangs on the group alone, so it shows whether a session follows the membership.
    grant(admin(), idOfGroup(L"ops"), manageSecurity());

    const SecurityToken first = login(L"rita", kRemotePassword);

    const UserAccount account = storedAccount(L"rita");
    EXPECT_EQ(account.userType, REMOTE_USER);
    EXPECT_STREQ(account.fullName, L"Full rita");
    EXPECT_STREQ(account.description, L"About rita");
    EXPECT_THAT(groupsOf(L"rita"), ElementsAre(L"ops"));
    EXPECT_TRUE(may(first, manageSecurity()));

    // Rita moves from "ops" to "noc". The other two names resemble built-in groups and must give
    // her nothing.
    server.serve(rita + LdapServer::group("noc", {"rita"}) + LdapServer::group("x:SMManagers", {"rita"}) +
                 LdapServer::group("_private_Administrator", {"rita"}));
    EventRecorder events;
    // The name in capitals has to lead to the same account. The session opened before loses its
    // right at this login, without logging in again.
    login(L"RITA", kRemotePassword);

    EXPECT_THAT(groupsOf(L"rita"), ElementsAre(L"noc"));
    EXPECT_FALSE(may(first, manageSecurity()));
    EXPECT_THAT(events.of(SMEvent::kUserGroupChanged), SizeIs(1));
    EXPECT_THAT(events.of(SMEvent::kUserChanged), IsEmpty());

    // The entries stay the same, yet the first login a day later reports the user as changed,
    // which the login before did not.
    pass(24h);
    restart();
    EventRecorder nextDay;
    login(L"rita", kRemotePassword);
    EXPECT_THAT(nextDay.of(SMEvent::kUserChanged), SizeIs(1));
    EXPECT_THAT(root.read("var/log/trace.log"), Not(HasSubstr(kRemotePassword)));
}

TEST_F(Ldap, WrongCredentialsAdmitAndCreateNobody)
{
    // In a DN, \3B is the escape for a semicolon, so the directory does hold "a;b" and that
    // attempt is not refused for want of an entry.
    server.serve(rita + LdapServer::user("a\\3Bb", kRemotePassword));
    // An empty password matters because LDAP may accept a bind with a name and no password as an
    // anonymous one. The names with an asterisk, a parenthesis or \72, the filter escape for "r",
    // would find rita if they reached the search filter unescaped.
    const std::pair<std::wstring, std::string> attempts[] = {
        {L"rita", "wrong"},           {L"rita", ""},
        {L"nobody", kRemotePassword}, {L"*)(uid=*", kRemotePassword},
        {L"ri*", kRemotePassword},    {L"\\72ita", kRemotePassword},
        {L"", kRemotePassword},       {L"a;b", kRemotePassword},
    };
    for (const auto& [name, password] : attempts) {
        EXPECT_EQ(refusal(name, password), WrongCredentials) << name << " / " << password;
    }
    EXPECT_THROW(login(L"rita", kRemotePassword, "192.0.2.1;7"), SM_LOGIN_FAILURE);
    // The one row is the administrator's, so no attempt left an account behind.
    EXPECT_EQ(count("tbl_SMUser"), 1);
}

TEST_F(Ldap, EachWayToConnectWorks)
{
    // The ways build on one another. The second sets no URI and so uses the TLS address of the
    // first, with the client certificate in place of a bind name. The third lists an address on
    // port 1 ahead of the real server, so the login has to go on to the next.
    const std::string ways[] = {
        "ServerURI=" + server.tlsUri(),
        "BindDN=\nCertFile=" + server.file("client.pem") + "\nKeyFile=" + server.file("client.key"),
        "ServerURI=ldap://127.0.0.1:1 " + server.uri() + "\nTerminalAddress=127.0.0.2",
        "LDAPBindType=1\nBindDN=cn=reader,dc=test",
    };
    // Without the local fallback, only an answer from the server can admit rita.
    useMode("Remote");
    for (const std::string& way : ways) {
        reconfigure(way);
        EXPECT_EQ(refusal(L"rita"), kAdmitted) << way;
    }
}

TEST_F(Ldap, AServerThatIsReachedNeverLetsTheLocalPasswordCount)
{
    // This login records rita's password locally. Without it, the refusals below would not show
    // that the fallback was withheld.
    ASSERT_EQ(refusal(L"rita"), kAdmitted);
    const std::string good = root.read("etc/security/ldapAuth.cfg");
    const std::string faults[] = {
        "CACertFile=" + server.file("other.pem"),
        "CACertFile=" + server.file("other.pem") + "\nServerURI=" + server.tlsUri(),
        "CACertFile=missing.pem",
        "ServerURI=" + server.tlsUri("localhost"),
        "BindPassword=wrong",
    };
    for (const std::string& fault : faults) {
        // The good content goes between this fault and those of earlier rounds, so one fault at a
        // time is in force.
        reconfigure(fault + '\n' + good);
        EXPECT_EQ(refusal(L"rita"), WrongCredentials) << fault;
    }

    reconfigure(good);
    reconfigure("GroupBaseDN=ou=gone,dc=test", "ldapSchema.cfg");
    // The password is right, but the groups cannot be read. The login is refused and the stored
    // membership is kept, not emptied.
    EXPECT_EQ(refusal(L"rita"), WrongCredentials);
    EXPECT_THAT(groupsOf(L"rita"), ElementsAre(L"ops"));
}

TEST_F(Ldap, RemoteFirstFallsBackToTheLatestPasswordOnlyWhileTheServerIsDown)
{
    createUser(admin(), L"lena");
    login(L"rita", kRemotePassword);
    server.serve(LdapServer::user("rita", "Chang3d-Secret"));
    // The old password is still the recorded one, but the server answers, so its refusal is final.
    // The same holds for lena, whom only the local accounts know.
    EXPECT_EQ(refusal(L"rita"), WrongCredentials);
    EXPECT_EQ(refusal(L"lena", kPassword), WrongCredentials);
    // This login replaces the recorded password, which is why the new one and not the old one
    // counts once the server is down.
    login(L"rita", "Chang3d-Secret");

    server.stop();

    EXPECT_EQ(refusal(L"rita"), WrongCredentials);
    EXPECT_EQ(refusal(L"rita", "Chang3d-Secret"), kAdmitted);
    EXPECT_EQ(refusal(L"lena", kPassword), kAdmitted);
    useMode("Remote");
    EXPECT_EQ(refusal(L"rita", "Chang3d-Secret"), RemoteUnavailable);
}

TEST_F(Ldap, ASilentServerIsGivenUp)
{
    const SilentServer silent;
    useMode("Remote");
    // The two schemes wait at different points: plain LDAP for a reply, ldaps already for the TLS
    // handshake. The time-out has to cover both.
    for (const std::string scheme : {"ldap", "ldaps"}) {
        reconfigure("Timeout=1\nServerURI=" + scheme + "://127.0.0.1:" + std::to_string(silent.port()));
        EXPECT_EQ(refusal(L"rita"), RemoteUnavailable) << scheme;
    }
}

TEST_F(Ldap, LocalFirstAsksTheServerOnlyAfterTheLocalPasswordFails)
{
    // A local rita with another password stands beside the one in the directory, so the password
    // used tells which side admitted her.
    createUser(admin(), L"rita");
    useMode("LocalRemote");

    EXPECT_EQ(refusal(L"rita", kPassword), kAdmitted);
    EXPECT_THAT(groupsOf(L"rita"), IsEmpty());

    EXPECT_EQ(refusal(L"rita"), kAdmitted);
    // The login through the server brings the directory's groups, but the account stays an
    // internal one.
    EXPECT_THAT(groupsOf(L"rita"), ElementsAre(L"ops"));
    EXPECT_EQ(storedAccount(L"rita").userType, INTERNAL_USER);
}

TEST_F(Ldap, GroupsAreMirroredBeyondOnePage)
{
    // Ten groups in all: "ops", one with a slash in its name, one with a description of 101
    // characters, and seven teams. At two to a page that takes five pages.
    std::string entries = LdapServer::group("ops", {}, "described") + LdapServer::group("bad/name", {}) +
                          LdapServer::group("wordy", {}, std::string(101, 'x'));
    for (int i = 0; i < 7; ++i) {
        entries += LdapServer::group("team" + std::to_string(i), {});
    }
    server.serve(entries);
    EventRecorder events;

    // "noc" exists locally but not in the directory, so it alone is offered for deletion.
    EXPECT_THAT(synchronize(admin()), ElementsAre(L"noc"));

    EXPECT_EQ(lastAudit()["result"], 0);
    // Only the seven teams arrive with the default description. "bad/name" has it too and would
    // make eight if it were taken over.
    EXPECT_EQ(count("tbl_SMGroup where nerb_description = 'remote'"), 7);
    EXPECT_EQ(count("tbl_SMGroup where GroupName = 'wordy'"), 0);
    EXPECT_THAT(SMRelCacheMgr::instance()->getGroup(L"ops"),
                testing::Optional(testing::Field(&SMUserGroupInfo::description, L"described")));
    // The whole synchronization is announced by a single event, not by one for each group.
    EXPECT_EQ(events.of(SMEvent::kUserGroupCreated).size() + events.of(SMEvent::kUserGroupChanged).size(), 1);

    // The server now breaks off after four of the ten entries. That has to be an error, since a
    // partial list would make the remaining groups look deletable.
    server.serve(entries, "4");
    EXPECT_THROW(synchronize(admin()), SM_SEARCH_ERROR);
    server.stop();
    EXPECT_THROW(synchronize(admin()), SM_CONN_SERVER_ERROR);
}

TEST_F(Ldap, OnlyASecurityManagerMaySynchronize)
{
    // Rita holds the right to manage security through her group, and even so she is refused.
    grant(admin(), idOfGroup(L"ops"), manageSecurity());

    EXPECT_THROW(synchronize(login(L"rita", kRemotePassword)), SM_EXCEED_RIGHT);
}

TEST_F(Ldap, AFaultyFileIsReportedAtTheReload)
{
    const std::string good = root.read("etc/security/ldapAuth.cfg");
    // Each fault lies above the good content, where even an empty value counts and hides the one
    // below. Bind type 1 is refused together with ldaps only; over plain ldap it works, as the
    // test of the connections shows.
    for (const std::string fault : {"ServerURI=", "ServerURI=http://host", "LDAPBindType=1\nServerURI=ldaps://host",
                                    "CACertFile=", "BindPassword=", "Timeout=3s"}) {
        EXPECT_THROW(reconfigure(fault + '\n' + good), SYSTEM_CONFIG_ERROR) << fault;
    }
}

} // namespace
} // namespace Nerbsm::Testing
