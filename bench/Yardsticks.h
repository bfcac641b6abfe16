#pragma once

// What the service is measured against. Both take a request as strings, as the service does.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <unordered_map>

#include "World.h"
#include "runtime/StringMap.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Bench {

/// The least that a decision can cost: bare hash maps and bit sets, with no lock, token or special case. Like the
/// service, it finds the caller's groups once for each call, and then decides each request.
class Floor {
public:
    /// Knows one set for each object.
    explicit Floor(const World& world);

    /// Replaces `answers` with one for each request of the call.
    void decide(const Call& call, std::vector<bool>& answers) const;

private:
    static std::uint64_t key(int group, int deviceSet) { return std::uint64_t(group) << 32 | deviceSet; }

    bool allows(std::span<const int> groups, const Nerbsm::AccessInfo& request) const;

    Nerbsm::StringMap<std::array<int, kGroupsOfUser>> m_groupsOfUser;
    Nerbsm::StringMap<int> m_setOfObject;
    Nerbsm::WStringMap<int> m_accessByName;
    std::unordered_map<std::uint64_t, Accesses> m_held;
};

/// A SQLite file, without the service's SQL layer in between. Failures throw std::runtime_error.
class Sqlite {
public:
    using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

    explicit Sqlite(const std::filesystem::path& file);

    void run(const std::string& script) const;
    Statement prepare(const std::string& sql) const;
    /// Fetches every column of every row of every table, and gives the number of rows.
    std::size_t readEverything() const;

private:
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_connection;
};

/// What one would write instead of a cache: one prepared, indexed join for each decision, in WAL mode.
class SqlJoin {
public:
    SqlJoin(const World& world, const std::filesystem::path& file);

    /// Replaces `answers` with one for each request of the call.
    void decide(const Call& call, std::vector<bool>& answers) const;

private:
    bool allows(std::string_view user, const Nerbsm::AccessInfo& request) const;

private:
    Sqlite m_database;
    Sqlite::Statement m_join{nullptr, nullptr};
};

} // namespace Bench
