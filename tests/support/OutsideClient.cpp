/*
 * Drives a database's command-line client through two pipes, one to its input and one from its
 * output. Statements go in as text, and `run` adds a query for a marker whose appearance in the
 * output shows that everything before it has run. The locking methods leave their transaction
 * open, so the locks last until the client ends, at the latest in the destructor, which closes its
 * input.
 */
#include "support/OutsideClient.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/Await.h"

namespace Nerbsm::Testing {
namespace {

/// What the client prints once it has run what came before.
constexpr std::string_view kDone = "outside client done";

std::vector<std::string> commandOf(const Nerb::Sql::Address& address)
{
    // Without startup file, notices, headers and alignment, psql prints just the rows. Stopping at
    // the first error keeps a failed statement from being followed by the marker, which would look
    // like success.
    if (address.type == Nerb::Sql::kPostgres) {
        return {"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", address.server + " dbname=" + address.name};
    }
    // It waits for the service's write lock as the service waits for others', and an error ends it.
    return {"sqlite3", "-batch",         "-bail",
            "-cmd",    ".timeout 10000", (std::filesystem::path(address.server) / (address.name + ".db")).string()};
}

} // namespace

OutsideClient::OutsideClient(const Nerb::Sql::Address& address) : m_postgres(address.type == Nerb::Sql::kPostgres)
{
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) {
        throw std::runtime_error("no pipe for the outside client");
    }
    const std::vector<std::string> command = commandOf(address);
    m_process = ::fork();
    if (m_process == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(input[1]);
        ::close(output[0]);
        // Set in the child only, so the test's own environment stays as it is; psql takes both
        // from there.
        if (!address.user.empty()) {
            ::setenv("PGUSER", address.user.c_str(), 1);
        }
        if (!address.password.empty()) {
            ::setenv("PGPASSWORD", address.password.c_str(), 1);
        }
        std::vector<char*> arguments;
        for (const std::string& argument : command) {
            arguments.push_back(const_cast<char*>(argument.c_str()));
        }
        arguments.push_back(nullptr);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    m_output = output[0];
    // Catches a failed fork only. A program that cannot be executed ends the child with status 127
    // instead.
    if (m_process < 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
}

OutsideClient::~OutsideClient()
{
    ::close(m_input);
    ::close(m_output);
    // A client that still runs a statement, one that waits for a lock say, does not read its end of input.
    if (m_process > 0 && !exitWithin(m_process, kSignBound)) {
        ADD_FAILURE() << "the outside client did not end within " << kSignBound.count() << " s of its input";
        ::kill(m_process, SIGKILL);
        ::waitpid(m_process, nullptr, 0);
    }
}

// SQLite locks the database as a whole, so `table` plays no part there.
void OutsideClient::lock(const std::string& table)
{
    run(m_postgres ? "begin; lock table " + table + " in access exclusive mode;" : "begin exclusive;");
}

void OutsideClient::lockRows(const std::string& table, const std::string& where)
{
    // PostgreSQL refuses "for update" next to an aggregate, so the inner query locks the rows and
    // the outer one reduces them to a single printed count.
    run(m_postgres ? "begin; select count(*) from (select 1 from " + table + " where " + where + " for update) as held;"
                   : "begin exclusive;");
}

void OutsideClient::send(const std::string& statements)
{
    const std::string text = statements + "\n";
    if (::write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("the outside client does not listen");
    }
}

std::string OutsideClient::run(const std::string& statements)
{
    // The client works in order, so this also waits for statements passed to `send` earlier, and
    // their output is returned too.
    send(statements + "\nselect '" + std::string(kDone) + "';");
    std::string printed;
    char buffer[256];
    // A read may end in the middle of the marker, so the search covers all the text so far.
    while (printed.find(kDone) == std::string::npos) {
        const ssize_t length = ::read(m_output, buffer, sizeof buffer);
        // The client has closed its output, as it does after a failed statement.
        if (length <= 0) {
            throw std::runtime_error("the outside client ended: " + printed);
        }
        printed.append(buffer, static_cast<std::size_t>(length));
    }
    // For "select 1;" the text "1", newline, marker leaves "1" and the newline.
    printed.erase(printed.find(kDone));
    return printed;
}

} // namespace Nerbsm::Testing
