// nerb-sm install as an operator meets it: cut short, refused, or told what it did.

#include <fmt/format.h>

#include "host/Command.h"
#include "host/Installer.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

/// An install killed at any moment leaves either an installation that serves, or nothing that a new install into the
/// same folder and database trips on.
TEST(CutInstall, LeavesAWholeInstallationOrNothingInTheWay)
{
    const TempRoot folder;
    const TestDatabase database(folder.path());
    std::string options;
    if (database.isPostgres()) {
        options = fmt::format(" --postgresql {} --server '{}'", database.address().name, database.address().server);
    }
    const std::string install = "echo Adm1n-Secret | nerb-sm install sm" + options;
    const std::string serve =
        "rm -f ready; mkfifo ready; nerb-sm serve sm >ready & read line <ready; echo $line; "
        "kill -TERM $!; wait $!; echo stopped $?";
    int cut = 0;
    for (const int moment : {10, 20, 40, 60, 80, 100, 130, 160, 200, 300}) {
        if (database.isPostgres()) {
            Nerb::Sql::createDatabase(database.address());
        }
        runScript(folder.path(), fmt::format("{} & sleep {}; kill -TERM $!; wait $!", install, moment / 1000.0));
        if (!fs::exists(folder.path() / "sm/etc/security/keys")) {
            ++cut;
            ScriptRun again = runScript(folder.path(), install);
            if (database.isPostgres() && again.output.find("cut short while it committed") != std::string::npos) {
                // A cut between the rows' commit and the move of the folders leaves rows without their folder, which
                // the next install names, and which are cleared as it says.
                std::cout << moment << " ms: the cut fell between the commit and the move\n";
                Nerb::Sql::dropDatabase(database.address());
                Nerb::Sql::createDatabase(database.address());
                again = runScript(folder.path(), install);
            }
            EXPECT_EQ(again.status, 0) << moment << " ms: " << again.output;
            EXPECT_FALSE(fs::exists(folder.path() / "sm" / Nerb::kUnfinished)) << moment;
        }
        EXPECT_EQ(runScript(folder.path(), serve).output, "Serving sm\nstopped 0\n") << moment << " ms";
        fs::remove_all(folder.path() / "sm");
        Nerb::Sql::dropDatabase(database.address());
    }
    EXPECT_GT(cut, 0);
    std::cout << cut << " of 10 installs were cut short\n";
}

/// What an install cut short leaves is named by serve, and cleared by the next install, which leaves alone what it
/// did not make.
TEST_F(Command, AnInstallCutShortIsNamedAndClearedByTheNext)
{
    const fs::path unfinished = folder.path() / "sm" / Nerb::kUnfinished;
    fs::create_directories(unfinished / "etc/conf");
    fs::create_directories(folder.path() / "sm/var/db");
    const Outcome served = run("nerb-sm serve sm");
    EXPECT_EQ(served.status, 1);
    EXPECT_EQ(served.output,
              "nerb-sm: sm holds an install that was cut short: make the installation again with "
              "nerb-sm install sm, which clears what is left\n");

    folder.write("sm/notes.txt", "mine");
    EXPECT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").output,
              "nerb-sm: sm is not empty: name a new or empty "
              "folder\n");
    EXPECT_EQ(folder.read("sm/notes.txt"), "mine");
    fs::remove(folder.path() / "sm/notes.txt");
    fs::create_directories(unfinished);
    EXPECT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    EXPECT_FALSE(fs::exists(unfinished));
}

/// An install cut short at any of its removals while it clears what an earlier cut left leaves what the next install
/// clears still.
TEST_F(Command, AnInstallCutWhileItClearsLeavesWhatTheNextClears)
{
    if (run("strace -o /dev/null true").status != 0) {
        GTEST_SKIP() << "strace cannot run here";
    }
    for (int removal = 1; removal <= 3; ++removal) {
        fs::create_directories(folder.path() / "sm" / Nerb::kUnfinished / "etc/conf");
        fs::create_directories(folder.path() / "sm/var/db");
        fs::create_directories(folder.path() / "sm/platform");
        run(
            fmt::format("echo Adm1n-Secret | strace -f -o /dev/null -e trace=rmdir "
                        "-e inject=rmdir:signal=SIGKILL:when={} nerb-sm install sm",
                        removal));
        const Outcome again = run("echo Adm1n-Secret | nerb-sm install sm");
        EXPECT_EQ(again.status, 0) << removal << ": " << again.output;
        fs::remove_all(folder.path() / "sm");
    }
}

/// Once an install has moved its settings into place, the next install clears only the folder in which it built them,
/// also when the keys are lost since.
TEST_F(Command, AnInstallThatMovedItsSettingsIsNotCleared)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    folder.write("sm/" + std::string(Nerb::kUnfinished) + "/committing", "");
    fs::remove(folder.path() / "sm/etc/security/keys");
    EXPECT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").output,
              "nerb-sm: sm is not empty: name a new or empty folder\n");
    EXPECT_TRUE(fs::exists(folder.path() / "sm/var/db/smdb.db"));
    EXPECT_TRUE(fs::exists(folder.path() / "sm/etc/conf"));
    EXPECT_THAT(run("nerb-sm serve sm").output, HasSubstr("/etc/security/keys: it does not exist; restore it"));
}

/// While an install runs, holding the lock of the folder in which it builds, serve says to wait for it, and another
/// install into the same folder is refused and leaves that folder alone.
TEST_F(Command, AnInstallThatRunsIsWaitedFor)
{
    const fs::path unfinished = folder.path() / "sm" / Nerb::kUnfinished;
    fs::create_directories(unfinished / "etc");
    const std::string whileLocked = "flock sm/" + std::string(Nerb::kUnfinished) + " ";
    EXPECT_EQ(run(whileLocked + "nerb-sm serve sm").output,
              "nerb-sm: an install into sm is running: serve sm once it has ended\n");
    EXPECT_EQ(run(whileLocked + "sh -c 'echo Adm1n-Secret | nerb-sm install sm'").output,
              "nerb-sm: another install into sm is running: wait until it ends\n");
    EXPECT_TRUE(fs::exists(unfinished / "etc"));
}

/// The folder and the database are checked before the password is asked for.
TEST_F(Command, AnUnusableFolderIsRefusedBeforeThePasswordIsRead)
{
    folder.write("sm/notes.txt", "mine");
    const Outcome refused = run("nerb-sm install sm </dev/null");
    EXPECT_EQ(refused.output, "nerb-sm: sm is not empty: name a new or empty folder\n");
}

/// An install onto a full disk, made full by a limit on the size of the files that it may write: with no room at all,
/// or with room for the installed files and not for the database, it says so before it asks for the password, and
/// leaves nothing.
TEST_F(Command, AnInstallOntoAFullDiskSaysSoBeforeThePasswordIsRead)
{
    const std::string sentence =
        "nerb-sm: the disk of " + (folder.path() / "sm").string() + " is full: free space and install again\n";
    for (const int bytes : {0, 100'000}) {
        const Outcome refused =
            run(fmt::format("trap '' XFSZ; (prlimit --fsize={} nerb-sm install sm </dev/null 2>&1; echo status $?) | "
                            "cat",
                            bytes));
        EXPECT_EQ(refused.output, sentence + "status 1\n") << bytes;
        EXPECT_FALSE(fs::exists(folder.path() / "sm")) << bytes;
    }
    EXPECT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
}

} // namespace
} // namespace Nerbsm::Testing
