/*
 * Sets up a whole installation for each test, runs its container inside the test's own process and
 * examines what it left behind once it has ended. The constructor installs into the temporary root
 * and the test database and then starts the container; the destructor stops it before it reads the
 * audit trail and the breach count. The free functions reach the running service through its
 * singletons, so a test can call them without the fixture. Work goes on in a worker and an event
 * service after a call has returned, which is why lastAudit settles before it looks.
 */
#include "support/Service.h"

#include "access/AccessManagerImpl.h"
#include "db/core/DBConnMgr.h"
#include "framework/token/SMToken.h"
#include "host/Container.h"
#include "host/Installer.h"
#include "platform/config/Setting.h"
#include "platform/os/LockOrder.h"
#include "platform/password/EPassword.h"
#include "runtime/SMScheduler.h"
#include "session/SessionManagerImpl.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm::Testing {

Service::Service()
{
    Nerb::InstallOptions options;
    // One pass over little memory keeps each password hash cheap, so that installing and logging
    // in stay quick.
    options.settings = {{"/nerb/security/passwordHash/MemoryKiB", "8"}, {"/nerb/security/passwordHash/Passes", "1"}};
    if (const char* level = std::getenv("NERB_TEST_TRACE")) {
        options.settings["/nerb/security/trace/Level"] = level;
    }
    options.database = database.address();
    // A PostgreSQL database has to exist before install is given its address. For SQLite no such
    // call is made.
    if (database.isPostgres()) {
        Nerb::Sql::createDatabase(database.address());
    }
    Clock::skipPauses(true);
    // Taken before the installation, so that breaches during install and start count against this
    // test, but those of earlier tests in the same process do not.
    m_breachesBefore = Nerb::LockOrder::breaches();
    Nerb::install(root.path(), kAdminPassword, options);
    start();
}

Service::~Service()
{
    // An exception that left the destructor would end the whole test process, so it is turned into
    // a failure of this test.
    try {
        stop();
        expectWordedAuditRecords();
        EXPECT_EQ(Nerb::LockOrder::breaches(), m_breachesBefore)
            << "a thread waited for " << Nerb::LockOrder::lastBreach();
        if (HasFailure()) {
            const std::string trace = root.read("var/log/trace.log");
            // Gives the last 2000 bytes: a trace of 5000 is cut at 3000, and one of 500 or an
            // empty one is printed from 0.
            std::cout << "The end of the trace:\n"
                      << trace.substr(trace.size() - std::min<std::size_t>(trace.size(), 2000));
        }
    } catch (const std::exception& exception) {
        ADD_FAILURE() << "the service did not stop cleanly: " << exception.what();
    } catch (...) {
        ADD_FAILURE() << "the service did not stop cleanly";
    }
}

void Service::expectWordedAuditRecords() const
{
    for (const nlohmann::json& record : auditRecords()) {
        const std::string detail = record["detail"];
        if (!expectUnknownOperations) {
            EXPECT_THAT(record["operation"].get<std::string>(), testing::Not(testing::AnyOf("", "Unknown Operation")));
        }
        // A label is missing where a line begins with its separator: "Name: x\n: 5" fails on its
        // second line.
        EXPECT_FALSE(detail.starts_with(": ") || detail.find("\n: ") != detail.npos) << "an empty label in " << record;
    }
}

void Service::start()
{
    m_container = std::make_unique<Nerb::Container>(root.path());
    settle();
}

void Service::stop()
{
    // Both resets do nothing when already empty, so a test may stop the service itself before the
    // destructor does.
    m_admin.reset();
    m_container.reset();
}

void Service::restart()
{
    stop();
    start();
}

const SecurityToken& Service::admin()
{
    if (!m_admin) {
        m_admin = login(kAdmin, kAdminPassword);
    }
    return *m_admin;
}

void setSetting(const std::string& path, const std::string& value)
{
    ASSERT_EQ(Setting::instance()->setParam("/nerb/security/" + path, value), 0);
}

void setConfValue(const std::string& key, const std::string& value)
{
    ConfigAdapter file;
    ASSERT_EQ(file.init(Nerb::rootPath() / "etc/conf/smconf.xml"), 0);
    ASSERT_EQ(file.setSysParam("/SM/common", key, value), 0);
    ASSERT_EQ(file.flush(), 0);
}

void settle()
{
    // The timers run first, so that the waits below also cover the packages and events that they
    // give rise to.
    SMSchedulerSingleton::instance()->runDueTimers();
    SessionManagerSingleton::instance()->scheduler().runDueTimers();
    // A subscriber may post to the worker, and the worker may send events.
    Nerbem::EventService::instance()->waitUntilDelivered();
    SMDealThread::instance()->waitUntilIdle();
    Nerbem::EventService::instance()->waitUntilDelivered();
}

void pass(std::chrono::seconds time)
{
    // The clock must move before the timers run, or those that fall due within `time` would wait
    // for a later settle.
    Clock::advance(time);
    settle();
}

NerbDBConnPool* pool()
{
    return DBConnMgrSingleton::instance()->getDBConnPool();
}

nlohmann::json lastAudit()
{
    settle();
    const auto records = auditRecords();
    // Without records the index wraps round to the largest value, and `at` throws.
    return records.at(records.size() - 1);
}

PasswordString sent(std::string_view password)
{
    return EPassword::aesEncrypt(password);
}

UserName userNamed(const std::wstring& name)
{
    return {0, name.c_str()};
}

UserGroupName groupNamed(const std::wstring& name)
{
    return {name.c_str(), 0, NORMAL_GROUP, L""};
}

SecurityToken login(const std::wstring& user, std::string_view password, const char* terminal)
{
    return own(SessionManagerSingleton::instance()->login(userNamed(user), sent(password), terminal, kClientType));
}

void logout(const SecurityToken& token)
{
    SessionManagerSingleton::instance()->logout(token);
}

SecurityToken serviceToken()
{
    SecurityToken token;
    SMToken::createServiceToken("Tests", token);
    return token;
}

bool isLive(const SecurityToken& token)
{
    return refusalOf([&] { SMManagerBase::checkSMToken(token); }).empty();
}

AccessInfo request(const std::wstring& className, const std::string& oid, const std::wstring& access,
                   SecurityObjectType classType)
{
    return {{classType, className.c_str(), 0, oid.c_str()}, access.c_str()};
}

bool may(const SecurityToken& token, const AccessInfo& request)
{
    // One request goes in, so its answer is at index 0; any value but 1 counts as refused.
    return own(AccessManagerSingleton::instance()->checkAccess(token, toSequence<AccessInfoSeq>({request})))[0] == 1;
}

std::string refusalOf(const std::function<void()>& work)
{
    // Only interface exceptions become a name. Others, such as a std::runtime_error, pass through
    // to the caller, so isLive does not mistake them for a refusal.
    try {
        work();
        return "";
    } catch (const CORBA::Exception& exception) {
        return exception._name();
    }
}

} // namespace Nerbsm::Testing
