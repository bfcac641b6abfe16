#pragma once

// The nerb-sm program, run as a user runs it, in a temporary folder.

#include <fmt/format.h>
#include <sys/wait.h>

#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/Service.h"

namespace Nerbsm::Testing {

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

/// A database made by hand, with the test server's super user.
inline void runOn(const Nerb::Sql::Address& database, const std::string& statement)
{
    NerbDBConnPool pool(database, 1, 1);
    NerbAutoTransaction(&pool)->execute(statement);
}

} // namespace Nerbsm::Testing
