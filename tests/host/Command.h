#pragma once

// The nerb-sm program, run as a user runs it, in a temporary folder.

#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/Service.h"
#include "support/Shell.h"

namespace Nerbsm::Testing {

class Command : public testing::Test {
protected:
    using Outcome = ScriptRun;

    /// Runs a shell script in the temporary folder, with nerb-sm on the path.
    Outcome run(const std::string& script) const { return runScript(folder.path(), script); }

    TempRoot folder;
};

/// A database made by hand, with the test server's super user.
inline void runOn(const Nerb::Sql::Address& database, const std::string& statement)
{
    NerbDBConnPool pool(database, 1, 1);
    NerbAutoTransaction(&pool)->execute(statement);
}

} // namespace Nerbsm::Testing
