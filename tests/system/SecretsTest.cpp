/*
 * Plays the whole story with detailed tracing, unreachable login servers and recorded events, and
 * searches what comes out for secrets. Plain passwords are looked for in the database after each
 * step. Marks, signs and stored passwords are gathered along the way, because they change;
 * transfer forms and keys are added at the end. Events and files are searched last, when the set
 * of secrets is complete and the program has stopped.
 */
#include <regex>

#include "domain/DomainManagerImpl.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/os/Files.h"
#include "support/Accounts.h"
#include "support/DatabaseTest.h"
#include "support/Sessions.h"
#include "system/Story.h"

namespace Nerbsm::Testing {
namespace {

constexpr char kBindPassword[] = "B1nd-Secret-of-the-reader";
constexpr char kSharedSecret[] = "Sh4red-Secret-of-the-NAS";

// The passwords that the story uses, and the two that exist only in the server configuration
// below.
const std::vector<std::string> kPlainPasswords{kAdminPassword, kPassword,      kSecondPassword, kThirdPassword,
                                               kWrongPassword, kBatchPassword, kNEPassword,     kNewNEPassword,
                                               kBindPassword,  kSharedSecret};

/// The form in which the name of an NE user holds its password.
std::string asDecimals(std::string_view text)
{
    // Writes the code of each character, joined by hyphens: "AB" becomes "65-66".
    return fmt::format("{}", fmt::join(std::vector<int>(text.begin(), text.end()), "-"));
}

void notePlainPasswords(std::set<std::string>& secrets)
{
    for (const std::string& password : kPlainPasswords) {
        secrets.insert({password, asDecimals(password)});
    }
}

/// Puts lines before those of an installed file of etc/security, so that they count.
void prepend(const TempRoot& root, const std::string& file, const std::string& lines)
{
    const std::string name = "etc/security/" + file;
    ASSERT_TRUE(Nerb::replaceFile(root.path() / name, lines + '\n' + root.read(name)));
}

/// A directory and a RADIUS server, each with its secret, where nothing listens.
void describeUnreachableServers(const TempRoot& root)
{
    // The address is the local machine and the timeout short, so that asking the server fails
    // quickly.
    prepend(root, "ldapAuth.cfg",
            fmt::format("ServerURI=ldap://127.0.0.1:9\nLDAPBindType=1\nBindDN=cn=reader,dc=test\nBindPassword={}\n"
                        "Timeout=1",
                        kBindPassword));
    prepend(root, "ldapSchema.cfg", "UserBaseDN=ou=people,dc=test\nGroupBaseDN=ou=groups,dc=test");
    prepend(
        root, "radiusAuth.cfg",
        fmt::format("Server=127.0.0.1\nAuthPort=9\nAcctPort=9\nSharedSecret={}\nTimeout=1\nRetries=0", kSharedSecret));
}

/// Logins that ask each server in turn, and fail.
void askTheServers(const TempRoot& root)
{
    const SecurityToken service = serviceToken();
    setSetting("common/LoginMode", "LocalRemote");
    for (const char* type : {"AuthType=0", "AuthType=1"}) {
        // Each pass puts its line above the one before, so AuthType=1 takes over from AuthType=0
        // at the next reload.
        prepend(root, "auth.cfg", type);
        DomainManagerSingleton::instance()->reLoad3AConf(service);
        EXPECT_EQ(refusalOf([] { login(L"rita", kPassword); }), "SM_LOGIN_FAILURE") << type;
        EXPECT_EQ(refusalOf([] { login(kOperator, kWrongPassword); }), "SM_LOGIN_FAILURE") << type;
    }
    // Back to local logins, so that sessions opened after this no longer ask the servers.
    setSetting("common/LoginMode", "Local");
    DomainManagerSingleton::instance()->reLoad3AConf(service);
}

/// The transfer forms of the passwords, and the installation's keys.
void noteLastingSecrets(std::set<std::string>& secrets, const TempRoot& root)
{
    for (const std::string& password : kPlainPasswords) {
        const std::string transferForm = NerbAESCipher::encrypt(password);
        secrets.insert({transferForm, asDecimals(transferForm)});
    }
    const std::string keys = root.read("etc/security/keys") + root.read("etc/security/rsa.pem");
    // Matches do not overlap: a run of 100 such characters gives two secrets of 48 and leaves out
    // the last 4. Shorter words in the key files yield none, so ordinary text is not mistaken for
    // a key.
    const std::regex longRun("[0-9A-Za-z+/]{48}");
    for (auto run = std::sregex_iterator(keys.begin(), keys.end(), longRun); run != std::sregex_iterator(); ++run) {
        secrets.insert(run->str());
    }
}

/// The stored passwords, and the marks and signs of the tokens, as they are now.
void notePresentSecrets(std::set<std::string>& secrets, const SecurityToken& super)
{
    for (const std::string& stored : DatabaseTest::select("select nerb_password from tbl_SMUser")) {
        // The first 32 characters are enough to recognise a stored password, even where the rest
        // is cut off.
        secrets.insert(stored.substr(0, 32));
    }
    Nerbcommon::StringSeq_var tokens;
    own(sessions().getAllLoginSessions(super, tokens.out()));
    for (const std::string& token : toVector(tokens.in())) {
        const TokenFields fields(token);
        secrets.insert({std::string(fields.randMark), std::string(fields.sign)});
    }
}

/// Wide text shows in it as narrow text.
std::string contentOf(const EventRecorder::Event& event)
{
    std::string text = narrow(event.domain + event.role + event.description) + marshalled(event.additional) +
                       marshalled(event.ssaInfo);
    // Marshalled wide characters carry zero bytes around plain ones; without these a search for
    // narrow text finds them.
    std::erase(text, '\0');
    return text;
}

void expectNone(const std::set<std::string>& secrets, const std::string& where, const std::string& text)
{
    for (const std::string& secret : secrets) {
        const std::size_t at = text.find(secret);
        // The excerpt is built only on failure, when the position is valid. A secret at 200 shows
        // the text from 80 to 239; one nearer the front shows it from the start.
        EXPECT_EQ(at, text.npos) << where << ": " << text.substr(at - std::min<std::size_t>(at, 120), 160);
    }
}

TEST_F(Story, NoSecretReachesALogAnEventOrThePlainDatabase)
{
    // The file search below is only worth something if the detailed trace was written, which the
    // assertion on " L2 " confirms.
    setSetting("trace/Level", "2");
    setSetting("RecordAuthDetail/Open", "YES");
    describeUnreachableServers(root);
    restart();
    std::set<std::string> plain;
    notePlainPasswords(plain);
    std::set<std::string> secrets = plain;
    std::vector<EventRecorder::Event> sentEvents;

    {
        EventRecorder events;
        login(kOperator);
        for (const Step& step : steps()) {
            if (step.gate != Gate::Trusted) {
                // The refused call comes first, so what is logged about a refusal is searched too.
                refusalOf([&] { step.run(forged(director())); });
            }
            // Gathered before the step is played, as the step may end sessions or replace
            // passwords whose traces are already written.
            notePresentSecrets(secrets, director());
            play(step);
            // Only plain passwords are looked for here, because the database does hold the stored
            // forms.
            expectNone(plain, "the database after " + step.name, testing::PrintToString(DatabaseTest::contents()));
        }
        askTheServers(root);
        expectNone(plain, "the database after the remote logins", testing::PrintToString(DatabaseTest::contents()));
        sentEvents = events.all();
    }
    noteLastingSecrets(secrets, root);
    // Stopping comes before the files are read, so they no longer change during the search.
    stop();

    // Guards against passing because nothing was recorded.
    ASSERT_GT(sentEvents.size(), 100U);
    for (const EventRecorder::Event& event : sentEvents) {
        expectNone(secrets, "the event " + narrow(event.description), contentOf(event));
    }
    ASSERT_THAT(root.read("var/log/trace.log"),
                testing::AllOf(testing::HasSubstr(" L2 "), testing::HasSubstr("LdapAuth>>"),
                               testing::HasSubstr("RadiusAuth>>no answer")));
    for (const auto& file : std::filesystem::recursive_directory_iterator(root.path() / "var")) {
        // These two directories hold stored forms, so there only the plain passwords count as
        // leaks.
        const bool holdsStoredForms = file.path().native().starts_with((root.path() / "var/db").native()) ||
                                      file.path().native().starts_with((root.path() / "var/SM").native());
        if (file.is_regular_file()) {
            expectNone(holdsStoredForms ? plain : secrets, file.path(), root.read(file.path()));
        }
    }
}

} // namespace
} // namespace Nerbsm::Testing
