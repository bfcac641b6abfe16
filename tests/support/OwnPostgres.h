#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Shell.h"
#include "support/TempRoot.h"

namespace Nerbsm::Testing {

/// A PostgreSQL server for one test, which the fixtures use while this object lives. A file that includes this header
/// is compiled with NERB_POSTGRES_SCRIPT naming scripts/postgres.sh.
class OwnPostgres {
public:
    OwnPostgres()
    {
        run("start_postgres && trap - EXIT && declare -p postgres_bin postgres_dir >server && printf %s "
            "\"$postgres_conninfo\" >address && printf %s \"$postgres_dir/data\" >data && printf %s \"$postgres_dir\" "
            ">sockets");
        if (const char* shared = std::getenv(kVariable)) {
            m_shared = shared;
        }
        ::setenv(kVariable, m_folder.read("address").c_str(), 1);
    }

    ~OwnPostgres()
    {
        thaw();
        run(". ./server && stop_postgres");
        ::setenv(kVariable, m_shared.c_str(), 1);
    }

    OwnPostgres(const OwnPostgres&) = delete;
    OwnPostgres& operator=(const OwnPostgres&) = delete;

    /// "stop", or "restart", which also starts a stopped server. In the mode "immediate" neither lets it say goodbye
    /// to its clients; in "fast" it ends their sessions first.
    void controlServer(const std::string& command, const std::string& mode = "immediate") const
    {
        run(". ./server && as_postgres $postgres_bin/pg_ctl -m " + mode +
            " -D $postgres_dir/data -l $postgres_dir/log " + command);
    }

    /// Stops every process of the server where it stands, the postmaster first so that it starts no more. The
    /// kernel still accepts connections and data for it, as for a server that hangs.
    void freeze()
    {
        const int postmaster = std::stoi(m_folder.read(m_folder.read("data") + "/postmaster.pid"));
        m_frozen = {postmaster};
        ::kill(postmaster, SIGSTOP);
        std::istringstream children(
            m_folder.read("/proc/" + std::to_string(postmaster) + "/task/" + std::to_string(postmaster) + "/children"));
        for (int child = 0; children >> child;) {
            m_frozen.push_back(child);
            ::kill(child, SIGSTOP);
        }
    }

    void thaw()
    {
        for (const int process : m_frozen) {
            ::kill(process, SIGCONT);
        }
        m_frozen.clear();
    }

    /// Sets a setting of the whole server as `alter system` does, or resets it to its default when `value` is empty,
    /// and returns once a new connection has it: the server has then told its other connections too, which take it
    /// before their next statement.
    void configure(const std::string& name, const std::string& value) const
    {
        const std::string change =
            value.empty() ? "alter system reset " + name : "alter system set " + name + " = '" + value + "'";
        run("psql -X -q -v ON_ERROR_STOP=1 \"$(cat address)\" -c \"" + change +
            "\" -c 'select pg_reload_conf()' && until [ \"$(psql -X -A -t \"$(cat address)\" -c 'show " + name +
            "')\" = '" + value + "' ]; do sleep 0.01; done");
    }

    /// From now on, a commit that wrote waits for a synchronous standby that never answers, after the server has
    /// stored it; a process that waits so finishes its commit when it is ended. An empty `configure` ends that.
    void awaitAStandbyThatNeverAnswers() const { configure(kStandbys, "ghost"); }
    static constexpr char kStandbys[] = "synchronous_standby_names";

    /// The connection string of the server.
    std::string address() const { return m_folder.read("address"); }

    /// The connection string of the server through its Unix socket, which `refuseLoopback` leaves open.
    std::string socketAddress() const
    {
        std::string through = address();
        const std::string loopback = "host=127.0.0.1";
        return through.replace(through.find(loopback), loopback.size(), "host=" + socketFolder());
    }
    /// The server's port on loopback.
    int port() const
    {
        const std::string through = address();
        return std::stoi(through.substr(through.find("port=") + 5));
    }

    /// The folder of that socket.
    std::string socketFolder() const { return m_folder.read("sockets"); }

    /// Puts a line that rejects every connection through loopback first in pg_hba.conf, as a DBA's maintenance does,
    /// and returns once the server has reloaded it and refuses a new connection so. Connections that are open stay.
    void refuseLoopback() const
    {
        run(". ./server && as_postgres sed -i '1i " + std::string(kRejectLoopback) +
            "' \"$(cat data)/pg_hba.conf\" && " + untilLoopback("!"));
    }

    /// Takes that line out again, and returns once a new connection through loopback is let in.
    void admitLoopback() const
    {
        run(". ./server && as_postgres sed -i '1{\\|^" + std::string(kRejectLoopback) +
            "$|d}' \"$(cat data)/pg_hba.conf\" && " + untilLoopback(""));
    }

private:
    static constexpr char kVariable[] = "NERB_TEST_POSTGRES";
    static constexpr char kRejectLoopback[] = "host all all 127.0.0.1/32 reject";

    /// Reloads the server's configuration, and waits, ten seconds at most, until a connection through loopback
    /// succeeds, or with `negation` "!" fails.
    static std::string untilLoopback(const std::string& negation)
    {
        return "as_postgres $postgres_bin/pg_ctl -s -D \"$(cat data)\" reload && for try in $(seq 1000); do if " +
               negation +
               " psql -X -q \"$(cat address)\" -c 'select 1' >/dev/null 2>&1; then exit 0; fi; sleep 0.01; done; "
               "echo 'the server did not take its new pg_hba.conf'; exit 1";
    }

    void run(const std::string& script) const
    {
        m_folder.write("script", ". '" NERB_POSTGRES_SCRIPT "' && " + script);
        const ScriptRun ran = runScript(m_folder.path(), "bash script");
        EXPECT_EQ(ran.status, 0) << ran.output;
    }

    TempRoot m_folder;
    std::string m_shared;
    std::vector<int> m_frozen;
};

} // namespace Nerbsm::Testing
