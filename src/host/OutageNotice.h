#pragma once

#include <string>
#include <string_view>

namespace Nerb {

/// Tells the operator once that the service's database cannot be reached, or that its server refused the password,
/// and once that it answers again: each sentence on the console (`noticeOperator`), in system.log and in the trace. An
/// outage is `kFailedTries` failed tries in a row: one alone is what a server that has just ended a session gives,
/// before a new connection reaches it. Between the two sentences, further tries say nothing here. Meant for one thread
/// that tries the server again and again, as the claim's watcher does.
class OutageNotice {
public:
    static constexpr int kFailedTries = 2;

    explicit OutageNotice(std::string database) : m_database(std::move(database)) {}

    /// A try of the server failed, and the server or libpq said `said`. Told when it makes an outage.
    void failed(std::string_view said);
    /// The server answered. Told when an outage was told.
    void answered();

private:
    std::string m_database;
    int m_failedTries = 0;
};

} // namespace Nerb
