#pragma once

#include <sys/types.h>

#include <string>

#include "platform/sql/Database.h"

namespace Nerbsm::Testing {

/// The database's own command-line client, `sqlite3` or `psql`, in a process of its own: another program that holds
/// locks of the service's database for as long as it lives.
///
///     OutsideClient other(database.address());
///     other.lock("tbl_SessionTable");
class OutsideClient {
public:
    /// Throws `std::runtime_error` when the client cannot start.
    explicit OutsideClient(const Nerb::Sql::Address& address);
    /// Ends the client, which ends its transaction.
    ~OutsideClient();
    OutsideClient(const OutsideClient&) = delete;
    OutsideClient& operator=(const OutsideClient&) = delete;

    /// Opens a transaction that holds the database's write lock (SQLite), or a lock on the whole table that keeps out
    /// even its readers (PostgreSQL), and returns once it is held.
    void lock(const std::string& table);
    /// Opens a transaction that holds the rows of `table` that `where` selects against writers (PostgreSQL), or the
    /// database's write lock (SQLite), and returns once they are held.
    void lockRows(const std::string& table, const std::string& where);

    /// Runs statements, each ended by ";", and returns once the client has run them, with what it printed: the rows,
    /// unaligned, without headers. Throws `std::runtime_error` when the client ends first.
    std::string run(const std::string& statements);
    /// Sends statements and returns at once, while the client may still wait to run them.
    void send(const std::string& statements);

private:
    bool m_postgres;
    pid_t m_process = 0;
    int m_input = -1;
    int m_output = -1;
};

} // namespace Nerbsm::Testing
