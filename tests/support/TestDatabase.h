#pragma once

#include <filesystem>

#include "platform/sql/Database.h"

namespace Nerbsm::Testing {

/// The address of a database that does not exist yet, and that is dropped when this object ends: on the PostgreSQL
/// server whose connection string is in NERB_TEST_POSTGRES, or without that a SQLite file in `directory`.
class TestDatabase {
public:
    explicit TestDatabase(const std::filesystem::path& directory);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const Nerb::Sql::Address& address() const { return m_address; }
    bool isPostgres() const { return m_address.type == Nerb::Sql::kPostgres; }

private:
    Nerb::Sql::Address m_address;
};

} // namespace Nerbsm::Testing
