#include "host/Container.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "host/DatabaseAdvice.h"
#include "host/FileAccess.h"
#include "host/Installer.h"
#include "platform/config/Setting.h"
#include "platform/config/SysConfigure.h"
#include "platform/crypto/Crypto.h"
#include "platform/os/Root.h"
#include "platform/sql/ConnectionString.h"
#include "platform/sql/Database.h"
#include "platform/sql/NerbDBConnPool.h"
#include "platform/sql/SAException.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerb {
namespace {

constexpr char kServiceName[] = "SecurityController";
constexpr char kServiceLock[] = "var/service.lock";

constexpr char kDatabaseName[] = "/nerb/security/databaseparam/sm_dbase/dbname";
/// How the SQLite driver begins the text of a write that a full disk refused.
constexpr char kDiskFull[] = "the disk is full";

/// A start that the container refuses is traced, too.
[[noreturn]] void refuse(const std::string& sentence)
{
    SM_TRACE(Failure, "Container>>%s", sentence);
    throw std::runtime_error(sentence);
}

/// The database that the settings name, from its entry. Throws, naming the files, when there is no such entry.
Sql::Address namedDatabase()
{
    std::string name;
    Setting::instance()->getParamValue(kDatabaseName, name);
    std::map<std::string, std::string> entry;
    if (SysConfigure::getDBServerInfoByDBName(name, entry) != 0) {
        refuse(
            fmt::format("the service did not start: {} names the database \"{}\" in dbname, and {} has no entry "
                        "for it: name the database of an entry there, or add one",
                        Setting::file().string(), name, SysConfigure::file().string()));
    }
    Sql::Address address{entry["type"], entry["serviceName"], name, entry["user"], entry["password"]};
    wipe(entry["password"]);
    return address;
}

/// What the database said, as one sentence that names it and says what to do; empty when it said nothing known.
std::string databaseFault(const std::string& said)
{
    if (const Sql::Address database = namedDatabase();
        database.type == Sql::kSqlite && said.find(kDiskFull) != said.npos) {
        return diskFull(Sql::sqliteFile(database).parent_path());
    }
    const bool isMissingTable = said.find("no such table") != said.npos ||
                                (said.find("relation \"") != said.npos && said.find("does not exist") != said.npos);
    if (!isMissingTable) {
        return {};
    }
    std::string name;
    Setting::instance()->getParamValue(kDatabaseName, name);
    return fmt::format(
        "the database {} holds no installation, or only a part of one ({}); restore it from a backup, "
        "or make a new installation with nerb-sm install",
        name, said);
}

/// The service answers only a code; the reason is the last line of the trace that carries that code, without the
/// name of the code that wrote it, and the database's own words when a connection or statement failed.
std::string reasonFor(int code)
{
    const std::string said = Sql::firstError();
    if (const std::string fault = databaseFault(said); !fault.empty()) {
        return "the service did not start: " + fault;
    }
    const std::filesystem::path file = rootPath() / "var/log/trace.log";
    const std::string trace = readFile(file).value_or("");
    const std::string marker = fmt::format(" {}:", code);
    std::string reason = "no reason was logged";
    std::string where = fmt::format("code {}", code);
    if (const std::size_t found = trace.rfind(marker); found != trace.npos) {
        const std::size_t start = found + marker.size();
        reason = trace.substr(start, trace.find('\n', start) - start);
        if (const std::size_t inner = reason.find(">>"); inner != reason.npos) {
            reason.erase(0, inner + 2);
        }
        where += "; see " + file.string();
    }
    if (!said.empty()) {
        reason += "; the database said: " + said;
    }
    return fmt::format("the service did not start: {} ({})", reason, where);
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

/// Throws, naming the file, the line and the reason, unless the settings that the service starts from can be read.
void checkSettingsFiles()
{
    for (const std::filesystem::path& file : {Setting::file(), SysConfigure::file()}) {
        if (const std::string fault = accessFault(file, R_OK, "the file"); !fault.empty()) {
            refuse(fault);
        }
        ConfigAdapter settings;
        if (settings.init(file) != ConfigAdapter::kDone) {
            refuse(
                fmt::format("cannot read {}: {}; mend it, or restore it from a copy", file.string(), settings.fault()));
        }
    }
}

/// Throws, naming the file and what to do, unless the SQLite database that `address` names can be opened.
void checkSqliteFile(const Sql::Address& address)
{
    const std::filesystem::path file = Sql::sqliteFile(address);
    // SQLite makes its journal files beside the database.
    for (const auto& [path, mode, what] : {std::tuple{file.parent_path(), W_OK | X_OK, "the folder of the database"},
                                           std::tuple{file, R_OK | W_OK, "the database file"}}) {
        if (const std::string fault = accessFault(path, mode, what); !fault.empty()) {
            refuse("the service did not start: " + fault);
        }
    }
    std::string fault;
    if (const std::optional<std::string> start = readFile(file); !start) {
        fault = whyUnreadable(file);
    } else if (start->empty()) {
        fault = "it is empty";
    } else if (!start->starts_with(std::string_view("SQLite format 3\0", 16))) {
        fault = "it is no SQLite database, or is damaged";
    }
    if (!fault.empty()) {
        refuse(
            fmt::format("the service did not start: cannot use the database file {}: {}; restore it from a backup, "
                        "or make a new installation with nerb-sm install",
                        file.string(), fault));
    }
}

/// The database as the service will open it, with its time-outs. Throws, naming the file and the setting, unless the
/// settings name one that the service knows how to open.
Sql::Address databaseInSettings()
{
    Sql::Address address = namedDatabase();
    const std::string& name = address.name;
    if (const std::string named = Sql::databaseNamedIn(address.server); !named.empty() && named != name) {
        warnOperator(
            fmt::format("the serviceName of {} names the database {} with dbname; the service uses {}, "
                        "the entry's own",
                        entryIn(), named, name));
    }
    if (address.type == Sql::kSqlite) {
        checkSqliteFile(address);
    } else if (address.type != Sql::kPostgres) {
        refuse(
            fmt::format("the service did not start: {} gives the type \"{}\": the service knows only sqlite and "
                        "postgresql; mend it",
                        entryIn(), address.type));
    }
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
        const std::string said = Sql::firstError();
        const std::string what =
            lacksARight(said)          ? fmt::format("the database {} refuses its user a right", address.name)
            : refusesThePassword(said) ? fmt::format("the server of the database {} refused the password", address.name)
                                       : fmt::format("cannot reach the database {}", address.name);
        refuse(fmt::format("the service did not start: {}; the database said: {}; {}", what, said,
                           adviceForEntry(said, address.name, address.user)));
    } catch (const std::runtime_error& refusal) {
        refuse(refusal.what());
    }
}

} // namespace

namespace {

/// The lock file only carries a lock: an installation that has lost it gets it anew. Before it, the folders and files
/// that the service needs are checked.
int openServiceLock(const std::filesystem::path& root)
{
    checkInstallationAccess(root);
    const std::filesystem::path file = root / kServiceLock;
    const bool isInstalled = std::filesystem::exists(root / "etc/security/keys");
    if (holdsCutInstall(root)) {
        throw std::runtime_error(
            isInstalling(root)
                ? fmt::format("an install into {0} is running: serve {0} once it has ended", root.string())
                : fmt::format("{0} holds an install that was cut short: make the installation again with nerb-sm "
                              "install {0}, which clears what is left",
                              root.string()));
    }
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CLOEXEC | (isInstalled ? O_CREAT : 0), 0600);
    if (descriptor < 0) {
        const int reason = errno;
        const std::string why = std::generic_category().message(reason);
        throw std::runtime_error(
            isInstalled ? fmt::format("cannot open {}: {}; let the user who serves {} write to it", file.string(), why,
                                      root.string())
                        : fmt::format("{} is no installation: {} cannot be opened ({}); make one with nerb-sm install, "
                                      "or name the folder that install made",
                                      root.string(), file.string(), why));
    }
    return descriptor;
}

} // namespace

Container::Claim::Claim(const std::filesystem::path& root) : lock(openServiceLock(root))
{
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        throw std::runtime_error("another process already serves " + root.string());
    }
    setRootPath(root);
}

Container::FencedWrites::FencedWrites(DatabaseClaim& claim)
{
    if (const std::optional<std::int64_t> generation = claim.generation()) {
        NerbDBConnPoolMgr::instance()->fenceWrites(
            std::make_shared<const Sql::WriteFence>(Sql::WriteFence{*generation, [&claim] { claim.supersede(); }}));
    }
}

Container::FencedWrites::~FencedWrites()
{
    NerbDBConnPoolMgr::instance()->fenceWrites(nullptr);
}

Container::Parameters Container::defaultParameters()
{
    return {{"dbtag", "sm_dbase"}, {"moduleid", std::to_string(kSecurityModule)}};
}

Container::Container(const std::filesystem::path& root, const Parameters& parameters, const Warning& warn)
    : m_warnings(warn),
      m_claim(root),
      m_logs(rootPath()),
      m_platform(rootPath()),
      m_database(claimDatabase()),
      m_topology(rootPath())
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
