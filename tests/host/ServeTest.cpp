// Starting and stopping nerb-sm serve, as an operator does, with what can be wrong with an installation.

#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "host/Command.h"
#include "host/Installer.h"
#include "platform/os/Files.h"
#include "support/FrozenServer.h"
#include "support/OutsideClient.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

/// A SQLite installation "sm" made by nerb-sm in a temporary folder.
class Serve : public testing::Test {
protected:
    Serve()
    {
        EXPECT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
        m_system = folder.read(kSystem);
    }

    ScriptRun run(const std::string& script) const { return runScript(folder.path(), script); }

    /// Serves sm until the service has started, and then sends `signal`. `user` comes before the command.
    ScriptRun serveAndSend(const std::string& signal, const std::string& user = "") const
    {
        return run(
            fmt::format("rm -f ready; mkfifo ready; {}{} 2>warnings >ready & read line <ready; echo $line; "
                        "cat warnings; kill -{} $!; wait $!; echo stopped $?",
                        user, kServe, signal));
    }

    /// Points the installation's database entry at `frozen`.
    void useServer(const FrozenServer& frozen) const
    {
        std::string changed = m_system;
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"sqlite\"", "\"postgresql\""},
                                       {"\"var/db\"", '"' + frozen.server() + '"'}}) {
            changed.replace(changed.find(from), from.size(), to);
        }
        folder.write(kSystem, changed);
    }

    /// Replaces the first `from` in `file` below the folder.
    void change(const fs::path& file, const std::string& from, const std::string& to) const
    {
        std::string content = folder.read(file);
        ASSERT_NE(content.find(from), std::string::npos) << from;
        folder.write(file, content.replace(content.find(from), from.size(), to));
    }

    std::string path(const fs::path& file) const { return (folder.path() / file).string(); }

    /// Gives the installation to nobody, and answers what runs a command as nobody: a test run as root serves as a
    /// user without root's rights. Empty when setpriv cannot change the uid here.
    std::string giveToNobody() const
    {
        const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        if (run(asNobody + "true").status != 0) {
            return {};
        }
        fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        EXPECT_EQ(run("chown -R 65534:65534 sm").status, 0);
        return asNobody;
    }

    /// Serves sm with SIGHUP as a terminal leaves it, also when the tests run under nohup.
    static constexpr char kServe[] = "env --default-signal=HUP nerb-sm serve sm";
    static constexpr char kSettings[] = "sm/etc/conf/settings.xml";
    static constexpr char kSystem[] = "sm/etc/conf/system.xml";
    static constexpr char kInventory[] = "sm/var/inventory.txt";

    TempRoot folder;
    std::string m_system;
};

TEST_F(Serve, AnUnusableInventoryIsToldAtOnceAndTheServiceStartsWithoutWaiting)
{
    const std::string file = (folder.path() / kInventory).string();
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { fs::remove(folder.path() / kInventory); }, "cannot read " + file + ": it does not exist"},
        {[&] { folder.write(kInventory, "{\"kind\":\"inventory\",\"version\":1}\ngarbage\n"); },
         "cannot use " + file + ": line 2: it is no JSON object"},
        {[&] { folder.write(kInventory, ""); }, "cannot use " + file + ": it lacks the heading"},
    };
    for (const auto& [spoil, fault] : cases) {
        spoil();
        const ScriptRun served = serveAndSend("TERM");
        EXPECT_THAT(served.output, testing::StartsWith("Serving sm\nnerb-sm: " + fault)) << served.output;
        EXPECT_THAT(served.output, testing::EndsWith("; the service starts without its network elements and subnets, "
                                                     "and reads the file again at each question\nstopped 0\n"));
        EXPECT_LT(served.took, 5s);
    }
}

/// What spoils an installation so that it cannot start: one sentence names the file or the setting, why, and what to
/// do, and the service does not start.
TEST_F(Serve, AStartThatCannotGoOnNamesTheFileAndWhatToDo)
{
    const std::string database = path("sm/var/db/smdb.db");
    const std::string keys = path("sm/etc/security/keys");
    constexpr char kRestore[] = "; restore it from a backup, or make a new installation with nerb-sm install";
    constexpr char kRestoreKeys[] =
        "; restore it from a backup of this installation, since new keys could not read what these enciphered";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { fs::remove(database); }, "cannot use the database file " + database + ": it does not exist" + kRestore},
        {[&] { folder.write("sm/var/db/smdb.db", ""); },
         "cannot use the database file " + database + ": it is empty" + kRestore},
        {[&] { folder.write("sm/var/db/smdb.db", "garbage\n"); },
         "cannot use the database file " + database + ": it is no SQLite database, or is damaged" + kRestore},
        {[&] {
             runOn({Nerb::Sql::kSqlite, path("sm/var/db"), "smdb"}, "drop table tbl_SMUser");
         },
         "the database smdb holds no installation, or only a part of one (no such table: tbl_SMUser)" +
             std::string(kRestore)},
        {[&] { change(kSettings, "name=\"dbname\" value=\"smdb\"", "name=\"dbname\" value=\"otherdb\""); },
         path(kSettings) + " names the database \"otherdb\" in dbname, and " + path(kSystem) +
             " has no entry for it: name the database of an entry there, or add one"},
        {[&] { change(kSystem, "\"sqlite\"", "\"oracle\""); },
         "the database entry in " + path(kSystem) +
             " gives the type \"oracle\": the service knows only sqlite and postgresql; mend it"},
    };
    const std::string installed = folder.read("sm/var/db/smdb.db");
    const std::string settings = folder.read(kSettings);
    for (const auto& [spoil, sentence] : cases) {
        spoil();
        const ScriptRun refused = run("nerb-sm serve sm");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, "nerb-sm: the service did not start: " + sentence + "\n");
        folder.write("sm/var/db/smdb.db", installed);
        folder.write(kSettings, settings);
        folder.write(kSystem, m_system);
    }
    // The time-outs are read before the database is reached, and a wrong one is named, once, even by a start that
    // cannot reach it.
    change(kSettings, "\"lockTimeout\" value=\"5\"", "\"lockTimeout\" value=\"abc\"");
    change(kSystem, "\"sqlite\"", "\"postgresql\"");
    change(kSystem, "\"var/db\"", "\"host=127.0.0.1 port=1\"");
    const std::string unreached = run("nerb-sm serve sm").output;
    EXPECT_THAT(unreached, testing::StartsWith("nerb-sm: the setting lockTimeout in " + path(kSettings) +
                                               " is \"abc\", and must be a number of seconds from 1 to 600; the "
                                               "service uses 5 seconds\nnerb-sm: the service did not start: cannot "
                                               "reach the database smdb; "));
    EXPECT_EQ(std::ranges::count(unreached, '\n'), 2) << unreached;
    folder.write(kSettings, settings);
    folder.write(kSystem, m_system);
    const std::string key = folder.read("sm/etc/security/keys");
    for (const auto& [content, fault] : {std::pair<std::string, std::string>{"cipher=12\n",
                                                                             "the key \"cipher\" is "
                                                                             "missing or damaged"},
                                         {"", "the key \"cipher\" is missing or damaged"}}) {
        folder.write("sm/etc/security/keys", content);
        EXPECT_EQ(run("nerb-sm serve sm").output, "nerb-sm: cannot use " + keys + ": " + fault + kRestoreKeys + "\n");
    }
    fs::remove(folder.path() / "sm/etc/security/keys");
    EXPECT_EQ(run("nerb-sm serve sm").output,
              "nerb-sm: cannot use " + keys + ": it does not exist" + kRestoreKeys + "\n");
    folder.write("sm/etc/security/keys", key);
    EXPECT_EQ(serveAndSend("TERM").output, "Serving sm\nstopped 0\n");
}

/// A start by a user without root's rights, to whom a folder or a file that the service needs is closed: one sentence
/// names the user, the path, what he cannot do and what to do, and the service does not start. Run as root, the
/// service runs as nobody, to whom the installation is given.
TEST_F(Serve, AStartThatMayNotReadOrWriteWhatItNeedsNamesThePathAndWhatToDo)
{
    std::string asUser;
    if (::geteuid() == 0) {
        asUser = giveToNobody();
        if (asUser.empty()) {
            GTEST_SKIP() << "cannot serve as a user without root's rights: setpriv cannot change the uid here";
        }
    }
    std::string user = run(asUser + "id -un").output;
    user.pop_back();
    ASSERT_EQ(serveAndSend("TERM", asUser).output, "Serving sm\nstopped 0\n");

    struct Case {
        const char* path;
        fs::perms mode;
        const char* what;
        const char* verb;
        bool isDatabase = false;
    };
    constexpr auto kNone = fs::perms::none;
    constexpr auto kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec;
    const Case cases[] = {
        {"sm/var/db/smdb.db", fs::perms::owner_read, "the database file", "read and write", true},
        {"sm/var/db/smdb.db", kNone, "the database file", "read and write", true},
        {"sm/var/db", kReadOnlyFolder, "the folder of the database", "write to", true},
        {"sm/var/log", kReadOnlyFolder, "the log folder", "write to"},
        {"sm/var/log", kNone, "the log folder", "write to"},
        {"sm/var/log/audit.jsonl", fs::perms::owner_read, "the log file", "write to"},
        {"sm/var/log/trace.log", fs::perms::owner_read, "the log file", "write to"},
        {"sm", kNone, "the folder", "enter"},
        {"sm/etc/security", kNone, "the folder", "enter"},
        {"sm/etc/security/keys", kNone, "the file", "read"},
        {"sm/etc/conf/settings.xml", kNone, "the file", "read"},
        {"sm/platform", kNone, "the folder", "enter"},
    };
    for (const Case& closed : cases) {
        const fs::path file = folder.path() / closed.path;
        const fs::perms open = fs::status(file).permissions();
        fs::permissions(file, closed.mode);
        const ScriptRun refused = run(asUser + "timeout 20 nerb-sm serve sm");
        fs::permissions(file, open);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output,
                  fmt::format("nerb-sm: {}the user {} cannot {} {} {} (Permission denied): let that user {} it, or "
                              "serve as a user who may\n",
                              closed.isDatabase ? "the service did not start: " : "", user, closed.verb, closed.what,
                              file.string(), closed.verb));
    }
    // A copy that a log was rotated into is only renamed.
    fs::permissions(folder.write("sm/var/log/trace.1.log", "old lines\n"), fs::perms::none);
    EXPECT_EQ(serveAndSend("TERM", asUser).output, "Serving sm\nstopped 0\n");
}

/// What another user owns on the way: a folder above the installation that nobody may enter, named in place of the
/// installation, by serve and by an install beside it; a folder to install into; a journal file of the SQLite database.
/// Only root can give a file to another user, so the test runs as root, and serves and installs as nobody.
TEST_F(Serve, WhatAnotherUserOwnsOnTheWayIsNamedWithItsOwner)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder or file to another user than the one who serves";
    }
    const std::string asNobody = giveToNobody();
    if (asNobody.empty()) {
        GTEST_SKIP() << "cannot serve as a user without root's rights: setpriv cannot change the uid here";
    }
    const auto refusal = [](const std::string& verb, const std::string& what, const fs::path& path,
                            const std::string& command) {
        return fmt::format(
            "the user nobody cannot {0} {1} {2}, owned by root (Permission denied): let that user {0} "
            "it, or {3} as a user who may",
            verb, what, path.string(), command);
    };
    const fs::path parent = folder.path() / "p";
    fs::create_directory(parent);
    fs::rename(folder.path() / "sm", parent / "sm");
    fs::permissions(parent, fs::perms::owner_all);
    EXPECT_EQ(run(asNobody + "nerb-sm serve p/sm").output,
              "nerb-sm: " + refusal("enter", "the folder", parent, "serve") + "\n");
    EXPECT_EQ(run("echo Adm1n-Secret | " + asNobody + "nerb-sm install p/sm2").output,
              "nerb-sm: " + refusal("enter", "the folder", parent, "install") + "\n");
    fs::permissions(parent, fs::perms::owner_all | fs::perms::others_exec);
    fs::rename(parent / "sm", folder.path() / "sm");

    // A folder to install into that the user cannot enter is named; one that he can enter but not write to, or that is
    // not empty, is refused in install's own words.
    const fs::path sm2 = folder.path() / "sm2";
    const fs::perms open = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
    for (const auto& [mode, content, refused] :
         {std::tuple{fs::perms::owner_all, "", refusal("enter", "the folder", sm2, "install")},
          std::tuple{open, "",
                     std::string("cannot write to sm2: Permission denied; name a folder where you may write")},
          std::tuple{open, "sm2/a file", std::string("sm2 is not empty: name a new or empty folder")}}) {
        fs::create_directory(sm2);
        if (*content != '\0') {
            folder.write(content, "");
        }
        fs::permissions(sm2, mode);
        EXPECT_EQ(run("echo Adm1n-Secret | " + asNobody + "nerb-sm install sm2").output, "nerb-sm: " + refused + "\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(sm2), {}), *content != '\0' ? 1 : 0) << refused;
        fs::remove_all(sm2);
    }

    for (const char* journal : {"sm/var/db/smdb.db-wal", "sm/var/db/smdb.db-shm"}) {
        fs::permissions(folder.write(journal, ""), Nerb::kPrivateFile);
        const ScriptRun refused = run(asNobody + "timeout 20 nerb-sm serve sm");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output,
                  "nerb-sm: the service did not start: " +
                      refusal("read and write", "the database's journal file", folder.path() / journal, "serve") +
                      "\n");
        EXPECT_TRUE(fs::exists(folder.path() / journal));
        fs::remove(folder.path() / journal);
    }
    EXPECT_EQ(serveAndSend("TERM", asNobody).output, "Serving sm\nstopped 0\n");
}

/// A file system mounted read-only is named as such, not as a want of rights. The test mounts the installation so in a
/// mount namespace of its own, which a user may make where the system lets him.
TEST_F(Serve, AStartOnAReadOnlyFileSystemSaysSo)
{
    const std::string readOnly =
        "unshare --map-root-user --mount sh -c 'mount --bind sm sm && mount -o remount,bind,ro sm && ";
    if (run(readOnly + "true'").status != 0) {
        GTEST_SKIP() << "cannot mount a folder read-only in a mount namespace of the test's own here";
    }
    EXPECT_EQ(run(readOnly + "nerb-sm serve sm'").output,
              "nerb-sm: the folder " + path("sm/var") +
                  " lies on a read-only file system: mount that for writing, and serve again\n");
}

/// A start on a full disk, made full by a limit on the size of the files that the service may write: one sentence
/// names the folder whose disk is full, whether the logs or the database found it so, and points at no log.
TEST_F(Serve, AStartOnAFullDiskNamesTheFolderAndSaysToFreeSpace)
{
    constexpr char kFull[] = " is full: free space and start again\n";
    const std::pair<int, std::string> cases[] = {
        {0, "nerb-sm: the disk of " + path("sm/var/log") + kFull},
        // Room for a page of the logs, and not for the database's journal.
        {6000, "nerb-sm: the service did not start: the disk of " + path("sm/var/db") + kFull},
    };
    for (const auto& [bytes, sentence] : cases) {
        const ScriptRun refused =
            run(fmt::format("trap '' XFSZ; (prlimit --fsize={} nerb-sm serve sm 2>&1; echo status $?) | cat", bytes));
        EXPECT_EQ(refused.output, sentence + "status 1\n") << bytes;
    }
    EXPECT_EQ(serveAndSend("TERM").output, "Serving sm\nstopped 0\n");
}

/// What a service can do without: each damaged side file or wrong setting is named on the console in one line, with
/// what the service uses instead, and the service starts.
TEST_F(Serve, ADamagedSideFileOrAWrongSettingIsNamedAndTheServiceStarts)
{
    const std::string security = "sm/etc/security/";
    const std::string texts = "sm/platform/conf/security/locale/english/";
    constexpr char kConf[] = "sm/etc/conf/smconf.xml";
    constexpr char kWithoutTexts[] =
        "; the service goes on without its texts, so that names and audit details lack words";
    constexpr char kDictionary[] =
        ": it does not exist; until it can be read, passwords are checked without its words, or with those that it "
        "held when it was last read";
    const auto setting = [&](const char* key, const char* value, const std::string& wanted, const char* used,
                             const std::string& file = kSettings) {
        return fmt::format("the setting {} in {} is \"{}\", and must be {}; the service uses {}", key, path(file),
                           value, wanted, used);
    };
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { folder.write(kConf, "<!DOCTYPE config>\n<config name=\"SM\"/>\n"); },
         "cannot read " + path(kConf) +
             ": it has a document type; the service uses the default of each of its switches"},
        {[&] { folder.write(kConf, "<config name=\"SM\"><group name=\"common\">\n"); },
         "cannot read " + path(kConf) +
             ": line 1: start-end tags mismatch; the service uses the default of each of "
             "its switches"},
        {[&] { change(kConf, "\"PasswordEncrypAlg\" value=\"4\"", "\"PasswordEncrypAlg\" value=\"9\""); },
         setting("PasswordEncrypAlg", "9", "a number of 2 to 5", "4", kConf)},
        {[&] { fs::remove(folder.path() / security / "pwddic"); },
         "cannot read " + path(security + "pwddic") + " (words that passwords may not hold)" + kDictionary},
        {[&] { fs::remove(folder.path() / security / "hackerdic/hackerdic.txt"); },
         "cannot read " + path(security + "hackerdic/hackerdic.txt") + " (commonly guessed passwords)" + kDictionary},
        {[&] { fs::remove(folder.path() / security / "blacklist.conf"); },
         "cannot read " + path(security + "blacklist.conf") +
             ": it does not exist; no user name is reserved until it can be read"},
        {[&] {
             change(kSettings, "\"LoginMode\" value=\"Local\"", "\"LoginMode\" value=\"Remote\"");
             fs::remove(folder.path() / security / "ldapAuth.cfg");
         },
         "cannot read " + path(security + "ldapAuth.cfg") +
             ": it does not exist; the service asks no LDAP or RADIUS server, so remote logins fail, until it is "
             "mended"},
        {[&] { folder.write(texts + "smInternalRes.xml", "<SMInternal>\n<data name=\"x\"\n</SMInternal>\n"); },
         "cannot read " + path(texts + "smInternalRes.xml") + ": line 2: error parsing start element tag" +
             kWithoutTexts},
        {[&] { fs::remove_all(folder.path() / "sm/platform"); },
         "the folder " + path("sm/platform") + " does not exist" + kWithoutTexts},
        {[&] { change(kSystem, "value=\"english\"", "value=\"klingon\""); },
         "the setting language in " + path(kSystem) + " is \"klingon\", and the folder " +
             path("sm/platform/conf/security/locale/klingon") + " does not exist" + kWithoutTexts},
        {[&] { change(kSettings, "\"MemoryKiB\" value=\"19456\"", "\"MemoryKiB\" value=\"1\""); },
         setting("MemoryKiB", "1", "a number of 8 to 262144", "8")},
        {[&] { change(kSettings, "\"lockTimeout\" value=\"5\"", "\"lockTimeout\" value=\"abc\""); },
         setting("lockTimeout", "abc", "a number of seconds from 1 to 600", "5 seconds")},
        {[&] { change(kSettings, "\"LoginMode\" value=\"Local\"", "\"LoginMode\" value=\"Nonsense\""); },
         setting("LoginMode", "Nonsense", "Local, Remote, LocalRemote or RemoteLocal", "Local")},
        {[&] { change(kSettings, "\"ClearLoginAttempt\" value=\"30\"", "\"ClearLoginAttempt\" value=\"0\""); },
         setting("ClearLoginAttempt", "0", "a number of minutes from 1 to 10080", "1 minute")},
        {[&] { change(kSettings, "\"ClearLoginAttempt\" value=\"30\"", "\"ClearLoginAttempt\" value=\"999999\""); },
         setting("ClearLoginAttempt", "999999", "a number of minutes from 1 to 10080", "10080 minutes")},
        {[&] { change(kSettings, "\"ClearLoginAttempt\" value=\"30\"", "\"ClearLoginAttempt\" value=\"abc\""); },
         setting("ClearLoginAttempt", "abc", "a number of minutes from 1 to 10080", "1 minute")},
        {[&] { change(kSettings, "\"BindUserGroupMode\" value=\"Remote\"", "\"BindUserGroupMode\" value=\"Foo\""); },
         setting("BindUserGroupMode", "Foo", "Remote or Local", "Local")},
        {[&] { change(kSettings, "\"SupportUserManager\" value=\"YES\"", "\"SupportUserManager\" value=\"Foo\""); },
         setting("SupportUserManager", "Foo", "YES or NO", "YES")},
        {[&] { change(kSettings, "\"ParentHighPrio\" value=\"YES\"", "\"ParentHighPrio\" value=\"\""); },
         setting("ParentHighPrio", "", "YES or NO", "NO")},
        {[&] { change(kSettings, "\"SystemMode\" value=\"Multiple\"", "\"SystemMode\" value=\"Bogus\""); },
         setting("SystemMode", "Bogus", "Single or Multiple", "Multiple")},
        {[&] { change(kSettings, "\"Level\" value=\"5\"", "\"Level\" value=\"9\""); },
         setting("Level", "9", "a number of 2 to 5", "5")},
        {[&] { change(kSettings, "\"TimeOfSessionCallBack\" value=\"12\"", "\"TimeOfSessionCallBack\" value=\"-3\""); },
         setting("TimeOfSessionCallBack", "-3", "a number of 1 to 32767", "12")},
        {[&] { change(kSettings, "\"dbMinConn\" value=\"0\"", "\"dbMinConn\" value=\"50\""); },
         setting("dbMinConn", "50", "a number of 0 to dbMaxConn (32)", "32")},
        {[&] { change(kSettings, "\"isUserNameSensitive\" value=\"NO\"", "\"isUserNameSensitive\" value=\"No\""); },
         setting("isUserNameSensitive", "No", "YES or NO", "NO")},
        {[&] { change(kSystem, "\"restricted\" value=\"NO\"", "\"restricted\" value=\"off\""); },
         setting("restricted", "off", "YES or NO", "NO", kSystem)},
        {[&] { change(kConf, "\"NEUserAlg\" value=\"0\"", "\"NEUserAlg\" value=\"one\""); },
         setting("NEUserAlg", "one", "0 or 1", "0", kConf)},
        {[&] { fs::remove(folder.path() / texts / "law.txt"); },
         "cannot read " + path(texts + "law.txt") +
             " (the notice shown before a login): it does not exist; getLaw gives no notice, and answers 1, until it "
             "can be read"},
    };
    const fs::path saved = folder.path() / "saved";
    fs::copy(folder.path() / "sm", saved, fs::copy_options::recursive);
    for (const auto& [spoil, sentence] : cases) {
        spoil();
        EXPECT_EQ(serveAndSend("TERM").output, "Serving sm\nnerb-sm: " + sentence + "\nstopped 0\n");
        fs::remove_all(folder.path() / "sm");
        fs::copy(saved, folder.path() / "sm", fs::copy_options::recursive);
    }

    fs::remove(folder.path() / "sm/var/service.lock");
    EXPECT_EQ(serveAndSend("TERM").output, "Serving sm\nstopped 0\n");
    EXPECT_TRUE(fs::exists(folder.path() / "sm/var/service.lock"));
}

TEST_F(Serve, EveryStopSignalEndsAServiceInOrder)
{
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        EXPECT_EQ(serveAndSend(signal).output, "Serving sm\nstopped 0\n") << signal;
    }
}

TEST_F(Serve, AHangUpGoesOnBeingIgnoredUnderNohup)
{
    EXPECT_EQ(run("rm -f ready; mkfifo ready; nohup nerb-sm serve sm >ready 2>&1 & read line <ready; echo $line; "
                  "kill -HUP $!; sleep 1; kill -0 $! && echo alive; kill -TERM $!; wait $!; echo stopped $?")
                  .output,
              "Serving sm\nalive\nstopped 0\n");
}

/// A start that waits for its database ends at once on a signal, without serving, and leaves the installation sound.
TEST_F(Serve, AStopSignalCutsAStartShort)
{
    FrozenServer frozen;
    useServer(frozen);
    const fs::path go = folder.path() / "go";
    for (const auto& [signal, number] : {std::pair{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}}) {
        fs::remove(go);
        ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
        auto stopping = std::async(std::launch::async, [&, signal = signal] {
            return run(fmt::format("{} & read line <go; kill -{} $!; wait $!", kServe, signal));
        });
        // The start is cut short once it waits for its database, which no bound of its own ends.
        EXPECT_TRUE(frozen.waitForCall(60s)) << "the start did not call its database server within 60 s";
        const auto signalled = std::chrono::steady_clock::now();
        std::ofstream(go) << "go\n";
        const ScriptRun stopped = stopping.get();
        EXPECT_EQ(stopped.status, 128 + number);
        EXPECT_EQ(stopped.output, fmt::format("nerb-sm: stopped by SIG{} before the service had started\n", signal));
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s) << signal;
    }
    folder.write(kSystem, m_system);
    EXPECT_EQ(serveAndSend("TERM").output, "Serving sm\nstopped 0\n");
}

TEST_F(Serve, AnUnreadableSettingsFileIsNamedWithItsLineBeforeAnyDatabaseIsTried)
{
    const FrozenServer frozen;
    const std::string settings = folder.read(kSettings);
    const std::size_t cut = settings.find("<param", settings.size() / 2) + 10;
    const auto lineAt = [&](std::size_t offset) {
        return 1 + std::count(settings.begin(), settings.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    };
    const auto lineOfCut = lineAt(cut);
    // A tag left open at the end of a line is that line's fault, though the next line shows it.
    std::string unclosed = settings;
    const std::size_t tagEnd = unclosed.find("/>", unclosed.find("name=\"LoginMode\""));
    unclosed.erase(tagEnd, 2);
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {kSettings, unclosed, fmt::format("line {}: error parsing start element tag", lineAt(tagEnd))},
        {kSettings, "", "it has no root element"},
        {kSettings, settings.substr(0, cut), fmt::format("line {}: ", lineOfCut)},
        {kSettings, "{not: xml}", "it holds text outside its root element"},
        {kSettings, "<config><group></config>", "line 1: start-end tags mismatch"},
        {kSystem, "", "it has no root element"},
        {kSystem, m_system.substr(0, m_system.size() - 12), "line "},
    };
    for (const auto& [file, content, fault] : cases) {
        useServer(frozen);
        folder.write(kSettings, settings);
        folder.write(file, content);
        const ScriptRun refused = run("nerb-sm serve sm");
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.output, testing::StartsWith(fmt::format("nerb-sm: cannot read {}: {}",
                                                                    (folder.path() / file).string(), fault)));
        EXPECT_THAT(refused.output, testing::EndsWith("; mend it, or restore it from a copy\n"));
        EXPECT_EQ(std::ranges::count(refused.output, '\n'), 1) << refused.output;
        EXPECT_THAT(folder.read("sm/var/log/trace.log"),
                    HasSubstr(refused.output.substr(std::string_view("nerb-sm: ").size())));
    }
    fs::remove(folder.path() / kSettings);
    EXPECT_THAT(run("nerb-sm serve sm").output, HasSubstr("settings.xml: it does not exist; "));
    EXPECT_FALSE(frozen.wasCalled());
}

TEST(ServeOnPostgres, ADatabaseNotInUtf8IsRefusedInTheWordsOfInstall)
{
    TempRoot folder;
    TestDatabase installed(folder.path());
    TestDatabase latin(folder.path());
    if (!installed.isPostgres()) {
        GTEST_SKIP() << "a PostgreSQL server only";
    }
    Nerb::Sql::createDatabase(installed.address());
    Nerb::install(folder.path() / "sm", kPassword, {installed.address()});
    Nerb::Sql::Address server = installed.address();
    server.name = "postgres";
    runOn(server, "create database " + latin.address().name + " encoding 'LATIN1' locale 'C' template template0");
    for (const char* file : {"sm/etc/conf/settings.xml", "sm/etc/conf/system.xml"}) {
        std::string content = folder.read(file);
        content.replace(content.find(installed.address().name), installed.address().name.size(), latin.address().name);
        folder.write(file, content);
    }

    const ScriptRun refused = runScript(folder.path(), "nerb-sm serve sm");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output,
                HasSubstr("the database " + latin.address().name +
                          " has the encoding LATIN1, and must have UTF8: make it anew, as in createdb -E UTF8"));
}

/// The database as a refusal names it: a SQLite database by its file.
std::string nameOf(const TestDatabase& database)
{
    return database.isPostgres() ? database.address().name : Nerb::Sql::sqliteFile(database.address()).string();
}

/// A copy of the installation whose entry names the first's database: a server's, or a SQLite file outside the copy.
TEST_F(Service, ACopiedInstallationIsRefusedItsDatabaseWhileTheFirstServesIt)
{
    const TempRoot other(TempRoot::JustAFolder{});
    fs::copy(root.path(), other.path() / "copy", fs::copy_options::recursive);
    // The fixture's SQLite entry names its folder by an absolute path, which the copy keeps.
    ASSERT_THAT(*Nerb::readFile(other.path() / "copy/etc/conf/system.xml"),
                HasSubstr(database.isPostgres() ? database.address().name : database.address().server));

    const ScriptRun refused = runScript(other.path(), "timeout 20 nerb-sm serve copy");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, fmt::format("nerb-sm: another process already serves the database {}: stop it, or give "
                                          "this installation a database of its own\n",
                                          nameOf(database)));
    EXPECT_TRUE(isLive(admin()));
    EXPECT_TRUE(isLive(login(kAdmin, kAdminPassword)));

    stop();
    EXPECT_EQ(runScript(other.path(),
                        "mkfifo ready; nerb-sm serve copy >ready & read line <ready; echo $line; kill $!; wait $!")
                  .output,
              "Serving copy\n");
    start();
}

/// The lock file is made anew when it is lost; the database stays the first service's.
TEST_F(Service, AStartAfterTheLockFileWasDeletedIsRefusedTheDatabase)
{
    fs::remove(root.path() / "var/service.lock");
    const ScriptRun refused =
        runScript(root.path().parent_path(), "timeout 20 nerb-sm serve " + root.path().filename().string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, fmt::format("nerb-sm: another process already serves the database {}: stop it, or give "
                                          "this installation a database of its own\n",
                                          nameOf(database)));
    EXPECT_TRUE(isLive(login(kAdmin, kAdminPassword)));
}

/// The service's hold on its SQLite file leaves the file open to other programs, and to SQLite's own locking.
TEST_F(Service, AnOutsideSqliteClientReadsAndWritesBesideTheService)
{
    if (database.isPostgres()) {
        GTEST_SKIP() << "a SQLite file only";
    }
    OutsideClient outside(database.address());
    outside.run(
        "create table tbl_Outside (ID integer); insert into tbl_Outside values (1); "
        "select count(*) from tbl_SMUser; drop table tbl_Outside;");
    EXPECT_TRUE(isLive(login(kAdmin, kAdminPassword)));
    outside.run("insert into tbl_SMUser select * from tbl_SMUser where 0; select count(*) from tbl_SessionTable;");
}

} // namespace
} // namespace Nerbsm::Testing
