#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "idl/Security.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "runtime/Sequences.h"
#include "support/Recorded.h"
#include "support/TempRoot.h"
#include "support/TestDatabase.h"

namespace Nerb {
class Container;
}

namespace Nerbsm::Testing {

using namespace std::chrono_literals;

inline constexpr wchar_t kAdmin[] = L"Administrator";
inline constexpr char kAdminPassword[] = "Adm1n-Secret";
/// Passes the installed policies.
inline constexpr char kPassword[] = "Us3r-Secret";
inline constexpr char kTerminal[] = "192.0.2.1";
inline constexpr std::int16_t kClientType = 2000;

/// A fresh installation with its service running, on PostgreSQL when NERB_TEST_POSTGRES is set. Every test ends with a
/// look at the audit trail for operations and labels that lack their wording.
///
/// The steps of stories are free functions, here and in the other headers of this folder.
class Service : public testing::Test {
protected:
    Service();
    ~Service() override;

    void start();
    void stop();
    /// Sessions outlive it only as far as the service rebuilds them; `admin()` logs in anew.
    void restart();

    /// The super user's token. The first call logs him in.
    const SecurityToken& admin();

    TempRoot root;
    TestDatabase database{root.path() / "var/db"};
    bool expectUnknownOperations = false;

private:
    void expectWordedAuditRecords() const;

    std::unique_ptr<Nerb::Container> m_container;
    std::optional<SecurityToken> m_admin;
    std::uint64_t m_breachesBefore = 0;
};

/// Changes a setting below "/nerb/security/". Most take effect at the next `restart`.
void setSetting(const std::string& path, const std::string& value);

/// Changes a value of etc/conf/smconf.xml.
void setConfValue(const std::string& key, const std::string& value);

/// Returns once due timers have run, and the worker has handled what was posted before, and the events sent until
/// then are delivered.
void settle();

/// Lets time pass at once, and settles. A periodic timer runs once, however many of its periods went by.
void pass(std::chrono::seconds time);

/// The service's own database, for looking at rows and for planting those that no operation makes.
NerbDBConnPool* pool();
inline NerbAutoTransaction db()
{
    return NerbAutoTransaction(pool());
}

/// The number of rows: `count("tbl_SMUser where UserID = :1", id)`.
template <class... Arguments>
int count(const std::string& from, const Arguments&... arguments)
{
    const std::optional<int> rows = db()->value<int>("select count(*) from " + from, arguments...);
    if (!rows) {
        throw std::runtime_error("a count without its row");
    }
    return *rows;
}

/// The newest audit record, after settling.
nlohmann::json lastAudit();

/// A password as a client sends it.
PasswordString sent(std::string_view password);

/// Takes over what an operation returns by pointer.
template <class T>
T own(T* result)
{
    return *std::unique_ptr<T>(result);
}

UserName userNamed(const std::wstring& name);
UserGroupName groupNamed(const std::wstring& name);

SecurityToken login(const std::wstring& user, std::string_view password = kPassword, const char* terminal = kTerminal);
void logout(const SecurityToken& token);
SecurityToken serviceToken();

/// Whether the token passes the check that every operation starts with.
bool isLive(const SecurityToken& token);

AccessInfo request(const std::wstring& className, const std::string& oid, const std::wstring& access,
                   SecurityObjectType classType = SO_MO);

/// The answer of `checkAccess` to one request.
bool may(const SecurityToken& token, const AccessInfo& request);

/// Runs `work` and gives the exception that it must throw.
template <class Exception>
Exception thrownBy(const auto& work)
{
    try {
        work();
    } catch (const Exception& exception) {
        return exception;
    }
    throw std::runtime_error("nothing was thrown");
}

/// The name of the interface exception that `work` throws, such as "SM_EXCEED_RIGHT"; empty when it returns.
std::string refusalOf(const std::function<void()>& work);

} // namespace Nerbsm::Testing
