// The nerb-sm program, as a user runs it.

#include <fmt/format.h>
#include <sys/wait.h>

#include "host/Installer.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class Command : public testing::Test {
protected:
    struct Outcome {
        int status;
        std::string output;
    };

    /// Runs a shell script in the temporary folder, with nerb-sm on the path.
    Outcome run(const std::string& script) const
    {
        const auto command = fmt::format("cd '{}' && PATH='{}/../bin':$PATH && ({}) >output 2>&1",
                                         folder.path().string(), Nerb::libraryPath().string(), script);
        const int status = std::system(command.c_str());
        return {WEXITSTATUS(status), folder.read("output")};
    }

    TempRoot folder;
};

TEST_F(Command, InstallsPrivatelyAndServesUntilTold)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "sm")) {
        EXPECT_EQ(entry.status().permissions() & ~fs::perms::owner_all, fs::perms::none) << entry.path();
    }

    const Outcome served =
        run("mkfifo ready; nerb-sm serve sm >ready & read line <ready; echo $line;"
            "nerb-sm serve sm; echo second $?; kill -TERM $!; wait $!");
    EXPECT_EQ(served.status, 0);
    EXPECT_EQ(served.output, "Serving sm\nnerb-sm: another process already serves sm\nsecond 1\n");
}

TEST_F(Command, ARefusalIsOneLineAndChangesNothing)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    const std::string keys = folder.read("sm/etc/security/keys");

    const std::pair<const char*, const char*> cases[] = {
        {"echo Other-Secret1 | nerb-sm install sm", "already holds an installation"},
        {"echo Other-Secret1 | nerb-sm install sm/etc", "is not empty"},
        {"echo Other-Secret1 | nerb-sm install /proc/new", "cannot create"},
        {"echo Other-Secret1 | nerb-sm install new --postgresql smdb --server 'host=127.0.0.1 port=1'",
         "cannot use the database"},
        {"echo | nerb-sm install new", "password is empty"},
        // The installed policy judges the first password as it judges a change, before any database is used.
        {"printf 'a\\na\\n' | nerb-sm install new", "the password policy SuperUserMinPwdLength"},
        {"printf 'Aa1-%0196d\\n' 0 | nerb-sm install new", "the password policy MaxPwdLength"},
        {"echo a | nerb-sm install new --postgresql smdb --server 'host=127.0.0.1 port=1'", "SuperUserMinPwdLength"},
        {"nerb-sm serve new", "no usable installation"},
    };
    for (const auto& [script, reason] : cases) {
        const Outcome outcome = run(script);
        EXPECT_EQ(outcome.status, 1) << script;
        EXPECT_THAT(outcome.output, HasSubstr(reason));
        EXPECT_EQ(std::ranges::count(outcome.output, '\n'), 1) << outcome.output;
        EXPECT_FALSE(fs::exists(folder.path() / "new")) << script;
    }
    EXPECT_EQ(folder.read("sm/etc/security/keys"), keys);
}

TEST_F(Service, ADatabaseThatHoldsAnInstallationIsRefused)
{
    if (!database.isPostgres()) {
        GTEST_SKIP() << "only a database server can be shared";
    }
    stop();
    const fs::path second = root.path() / "second";
    EXPECT_THAT(thrownBy<std::runtime_error>([&] { Nerb::install(second, kPassword, {database.address()}); }).what(),
                HasSubstr("already holds an installation"));
    EXPECT_FALSE(fs::exists(second));
    start();
    EXPECT_TRUE(isLive(admin()));
}

} // namespace
} // namespace Nerbsm::Testing
