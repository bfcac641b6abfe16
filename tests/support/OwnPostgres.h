#pragma once

#include <string>

#include "support/TempRoot.h"

namespace Nerbsm::Testing {

/// A PostgreSQL server for one test, which the fixtures use while this object lives.
class OwnPostgres {
public:
    OwnPostgres();
    ~OwnPostgres();
    OwnPostgres(const OwnPostgres&) = delete;
    OwnPostgres& operator=(const OwnPostgres&) = delete;

    /// "stop", or "restart", which also starts a stopped server. Neither lets it say goodbye to its clients.
    void controlServer(const std::string& command) const;

    /// Stops every process of the server where it stands, as a machine that no longer runs them would; or lets them
    /// go on.
    void freeze() const;
    void thaw() const;

private:
    static std::string signalling(const char* signal);
    void run(const std::string& script) const;

    TempRoot m_folder{TempRoot::JustAFolder{}};
    std::string m_shared;
};

} // namespace Nerbsm::Testing
