#include "host/Container.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>

#include <thread>

#include "platform/config/Setting.h"
#include "platform/config/SysConfigure.h"
#include "platform/crypto/Crypto.h"
#include "platform/os/Root.h"
#include "platform/sql/Database.h"
#include "platform/sql/SAException.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerb {
namespace {

constexpr char kServiceName[] = "SecurityController";
constexpr char kServiceLock[] = "var/service.lock";

/// The service answers only a code; the reason is the last line of the trace that carries that code, and the
/// database's own words when a connection or statement failed.
std::string reasonFor(int code)
{
    const std::filesystem::path file = rootPath() / "var/log/trace.log";
    const std::string trace = readFile(file).value_or("");
    const std::string marker = fmt::format(" {}:", code);
    std::string reason = "no reason was logged";
    if (const std::size_t found = trace.rfind(marker); found != trace.npos) {
        const std::size_t start = found + marker.size();
        reason = trace.substr(start, trace.find('\n', start) - start);
    }
    if (const std::string database = Sql::firstError(); !database.empty()) {
        reason += "; the database said: " + database;
    }
    return fmt::format("the service did not start: {} (code {}; see {})", reason, code, file.string());
}

void load(ACE_DLL& module)
{
    const std::filesystem::path file = libraryPath() / "libnerbsm.so";
    if (module.open(file.c_str()) != 0) {
        throw std::runtime_error("cannot load " + file.string());
    }
}

template <class Function>
Function* exported(ACE_DLL& module, const char* name)
{
    void* symbol = module.symbol(name);
    if (!symbol) {
        throw std::runtime_error(fmt::format("the module does not export {}", name));
    }
    return reinterpret_cast<Function*>(symbol);
}

using VersionFunction = const char*(const std::string&);

/// A start that the container refuses is traced, too.
[[noreturn]] void refuse(const std::string& sentence)
{
    SM_TRACE(Failure, "Container>>%s", sentence);
    throw std::runtime_error(sentence);
}

/// Throws, naming the file, the line and the reason, unless the settings that the service starts from can be read.
void checkSettingsFiles()
{
    for (const std::filesystem::path& file : {Setting::file(), SysConfigure::file()}) {
        ConfigAdapter settings;
        if (settings.init(file) != ConfigAdapter::kDone) {
            refuse(
                fmt::format("cannot read {}: {}; mend it, or restore it from a copy", file.string(), settings.fault()));
        }
    }
}

/// The database as the service will open it, with its time-outs.
Sql::Address databaseInSettings()
{
    std::string name;
    Setting::instance()->getParamValue("/nerb/security/databaseparam/sm_dbase/dbname", name);
    std::map<std::string, std::string> entry;
    SysConfigure::getDBServerInfoByDBName(name, entry);
    Sql::Address address{entry["type"], entry["serviceName"], name, entry["user"], entry["password"]};
    wipe(entry["password"]);
    const Nerbsm::DatabaseTimeouts timeouts = Nerbsm::SMGlobalInfo::readDatabaseTimeouts();
    address.lockTimeout = timeouts.lock;
    address.statementTimeout = timeouts.statement;
    return address;
}

/// The service's database, claimed once the settings that name it have been read.
DatabaseClaim claimDatabase()
{
    checkSettingsFiles();
    const Sql::Address address = databaseInSettings();
    Sql::forgetFirstError();
    try {
        return DatabaseClaim(address);
    } catch (const SAException&) {
        refuse(fmt::format("the service did not start: cannot reach the database {}; the database said: {}",
                           address.name, Sql::firstError()));
    } catch (const std::runtime_error& refusal) {
        refuse(refusal.what());
    }
}

} // namespace

Container::Claim::Claim(const std::filesystem::path& root)
    : lock(::open((root / kServiceLock).c_str(), O_RDWR | O_CLOEXEC))
{
    if (!lock) {
        const int reason = errno;
        throw std::runtime_error(
            fmt::format("{} is no installation: {} cannot be opened ({}); make one with "
                        "nerb-sm install, or name the folder that install made",
                        root.string(), (root / kServiceLock).string(), std::generic_category().message(reason)));
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        throw std::runtime_error("another process already serves " + root.string());
    }
    setRootPath(root);
}

Container::Parameters Container::defaultParameters()
{
    return {{"dbtag", "sm_dbase"}, {"moduleid", std::to_string(kSecurityModule)}};
}

Container::Container(const std::filesystem::path& root, const Parameters& parameters, const Warning& warn)
    : m_claim(root), m_logs(rootPath()), m_platform(rootPath()), m_database(claimDatabase()), m_topology(rootPath())
{
    // The inventory reads its file while the service reads its database.
    const std::jthread warmUp([this, &warn] {
        if (const std::string fault = inventory().fault(); !fault.empty() && warn) {
            warn(fault +
                 "; the service starts without its network elements and subnets, "
                 "and reads the file again at each question");
        }
    });

    load(m_module);
    m_version = exported<VersionFunction>(m_module, "getVersion")(kServiceName);
    m_service.reset(exported<Nerbsac::NerbServiceEx*()>(m_module, "create_serviceex")());

    const int result = m_service->initialize("nerb-sm", "nerb-sm", kServiceName, "", parameters);
    if (result != Nerbsac::kServiceDone) {
        throw StartError(result, reasonFor(result));
    }
    m_service->waitUntilLoaded();
}

std::string Container::moduleVersion()
{
    ACE_DLL module;
    load(module);
    return exported<VersionFunction>(module, "getVersion")(kServiceName);
}

Container::~Container()
{
    m_service->finalize();
}

} // namespace Nerb
