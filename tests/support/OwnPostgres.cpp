/*
 * Runs a PostgreSQL server of its own through shell scripts and points the environment variable at
 * it until the destructor puts the earlier value back. Each script is a new shell, so the server's
 * variables pass between them in the file `server`.
 */
#include "support/OwnPostgres.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace Nerbsm::Testing {
namespace {

constexpr char kVariable[] = "NERB_TEST_POSTGRES";

} // namespace

OwnPostgres::OwnPostgres()
{
    // Clearing the exit trap keeps it from running when this shell ends, while the server must go
    // on.
    run("start_postgres && trap - EXIT && declare -p postgres_bin postgres_dir >server && printf %s "
        "\"$postgres_conninfo\" >address");
    if (const char* shared = std::getenv(kVariable)) {
        m_shared = shared;
    }
    ::setenv(kVariable, m_folder.read("address").c_str(), 1);
}

OwnPostgres::~OwnPostgres()
{
    // Stopped processes could not act on the shutdown. A server that is already down makes the
    // signal fail, which is ignored.
    run(signalling("CONT") + " || true");
    run(". ./server && stop_postgres");
    ::setenv(kVariable, m_shared.c_str(), 1);
}

void OwnPostgres::controlServer(const std::string& command) const
{
    run(". ./server && as_postgres $postgres_bin/pg_ctl -m immediate -D $postgres_dir/data -l $postgres_dir/log " +
        command);
}

void OwnPostgres::freeze() const
{
    run(signalling("STOP"));
}

void OwnPostgres::thaw() const
{
    run(signalling("CONT"));
}

std::string OwnPostgres::signalling(const char* signal)
{
    // The server's first process, and the processes that it has started.
    return fmt::format(
        ". ./server && main=$(head -n 1 $postgres_dir/data/postmaster.pid) && kill -{} $main "
        "$(pgrep -P $main)",
        signal);
}

void OwnPostgres::run(const std::string& script) const
{
    // A failing script fails the test with its output, but the caller goes on.
    m_folder.write("script", ". '" NERB_POSTGRES_SCRIPT "' && " + script);
    const std::string command = fmt::format("cd '{}' && bash script >output 2>&1", m_folder.path().string());
    EXPECT_EQ(std::system(command.c_str()), 0) << m_folder.read("output");
}

} // namespace Nerbsm::Testing
