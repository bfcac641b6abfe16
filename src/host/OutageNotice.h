#pragma once

#include <string>
#include <string_view>

namespace Nerb {

/// Tells the operator once that the service's database cannot be reached, or that its server refused the password or
/// the connection, and once that it answers again: each sentence on the console (`noticeOperator`), in system.log and
/// in the trace. An outage is `kFailedTries` failed tries in a row: one alone is what a server that has just ended a
/// session gives, before a new connection reaches it. Between the two sentences, further tries say nothing here. Meant
/// for one thread that tries the server again and again, as the claim's watcher does.
class OutageNotice {
public:
    static constexpr int kFailedTries = 2;

    /// Of the database `database`, which the service reaches as `user`; empty for libpq's choice.
    OutageNotice(std::string database, std::string user) : m_database(std::move(database)), m_user(std::move(user)) {}

    /// A try of the server failed, and the server or libpq said `said`. Told when it makes an outage.
    void failed(std::string_view said);
    /// The server answered. Told when an outage was told.
    void answered();

private:
    /// What the operator is told of an outage whose last try the server or libpq answered with `said`.
    std::string sentenceFor(std::string_view said) const;

    std::string m_database;
    std::string m_user;
    int m_failedTries = 0;
};

} // namespace Nerb
