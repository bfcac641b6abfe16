#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/sql/Database.h"
#include "support/TempRoot.h"

namespace Nerbsm::Testing {

/// Another client of a database, in a process of its own: psql, or the sqlite3 shell. It runs a script and keeps
/// its session, with the locks that the script took, until this object ends.
///
///     const OutsideClient holder(address, "begin; select id from t where id = 1 for update;");
class OutsideClient {
public:
    OutsideClient(const Nerb::Sql::Address& address, const std::string& script)
    {
        const bool isPostgres = address.type == Nerb::Sql::kPostgres;
        const std::string command =
            isPostgres
                ? "psql -X -q -v ON_ERROR_STOP=1 -d '" + address.server + " dbname=" + address.name + "'"
                : "sqlite3 -batch '" + (std::filesystem::path(address.server) / (address.name + ".db")).string() + "'";
        m_client.reset(::popen((command + " >/dev/null").c_str(), "w"));
        if (!m_client) {
            throw std::runtime_error("cannot start " + command);
        }
        const auto marker = m_folder.path() / "held";
        const std::string signal = (isPostgres ? "\\! touch '" : ".shell touch '") + marker.string() + "'\n";
        std::fputs((script + "\n" + signal).c_str(), m_client.get());
        std::fflush(m_client.get());
        constexpr auto kPatience = std::chrono::seconds(20);
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (!std::filesystem::exists(marker)) {
            if (std::chrono::steady_clock::now() > giveUp) {
                throw std::runtime_error("the outside client did not run its script: " + script);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    OutsideClient(const OutsideClient&) = delete;
    OutsideClient& operator=(const OutsideClient&) = delete;

    /// Sends more of the script, which runs after what came before has ended.
    void run(const std::string& script) const
    {
        std::fputs((script + "\n").c_str(), m_client.get());
        std::fflush(m_client.get());
    }

private:
    TempRoot m_folder{TempRoot::JustAFolder{}};
    /// Closing the input ends the client, and with it the session and its locks.
    struct Close {
        void operator()(FILE* client) const { ::pclose(client); }
    };
    std::unique_ptr<FILE, Close> m_client;
};

} // namespace Nerbsm::Testing
