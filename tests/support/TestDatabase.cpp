/*
 * Chooses the address of a test's database from the environment and drops that database at the
 * end, while creating it is left to the user of the address.
 */
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/sql/SAException.h"

namespace Nerbsm::Testing {

TestDatabase::TestDatabase(const std::filesystem::path& directory)
{
    const char* server = std::getenv("NERB_TEST_POSTGRES");
    // A variable that is set but empty counts as unset.
    if (server != nullptr && *server != '\0') {
        std::random_device random;
        m_address.type = Nerb::Sql::kPostgres;
        m_address.server = server;
        // Two random numbers keep test runs that share a server apart.
        m_address.name = "test_" + std::to_string(random()) + "_" + std::to_string(random());
    } else {
        m_address.type = Nerb::Sql::kSqlite;
        m_address.server = directory;
        m_address.name = "security";
    }
}

TestDatabase::~TestDatabase()
{
    try {
        Nerb::Sql::dropDatabase(m_address);
    } catch (const SAException& error) {
        ADD_FAILURE() << "cannot drop " << m_address.name << ": " << error.what();
    }
}

} // namespace Nerbsm::Testing
