#include "host/Container.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <fstream>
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
        database.type == Sql::kSqlite && said.find(kDiskFullWords) != said.npos) {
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
    // SQLite makes its journal files beside the database, and opens those that are there for writing.
    const std::filesystem::path folder = file.parent_path();
    for (const auto& [path, mode, what] :
         {std::tuple{folder, W_OK | X_OK, "the folder of the database"},
          std::tuple{file, R_OK | W_OK, "the database file"},
          std::tuple{folder / (file.filename().string() + "-wal"), R_OK | W_OK, "the database's journal file"},
          std::tuple{folder / (file.filename().string() + "-shm"), R_OK | W_OK, "the database's journal file"}}) {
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
        const std::string refusal = refusalOf(said, address.name);
        const std::string what = lacksARight(said)
                                     ? fmt::format("the database {} refuses its user a right", address.name)
                                 : !refusal.empty() ? refusal
                                                    : fmt::format("cannot reach the database {}", address.name);
        refuse(fmt::format("the service did not start: {}; the database said: {}; {}", what, said,
                           adviceForEntry(said, address.name, address.user)));
    } catch (const std::runtime_error& refusal) {
        refuse(refusal.what());
    }
}

} // namespace

namespace {

/// The lock file carries the lock, and the pid of its holder: an installation that has lost it gets it anew. Before
/// it, the folders and files that the service needs are checked.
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

/// The lock file names the process that holds it, for the starts that it refuses. What it wrote is best effort: a lock
/// file that cannot hold it holds the lock still.
void nameHolder(const Descriptor& lock)
{
    if (::ftruncate(lock.get(), 0) == 0) {
        static_cast<void>(lock.writeAll(std::to_string(::getpid()) + '\n'));
    }
}

/// Whether the system's table of locks shows `holder` holding the lock on the file of `lock`. A pid in the file alone
/// may name a process that holds no lock: one that has since ended and whose number went to another, or a holder's
/// predecessor, while the holder has not yet written its own.
bool holdsLock(pid_t holder, const Descriptor& lock)
{
    struct stat file {};
    if (::fstat(lock.get(), &file) != 0) {
        return false;
    }
    const std::string entry = fmt::format(": FLOCK  ADVISORY  WRITE {} {:02x}:{:02x}:{} ", holder, major(file.st_dev),
                                          minor(file.st_dev), file.st_ino);
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);) {
        if (line.find(entry) != std::string::npos) {
            return true;
        }
    }
    return false;
}

/// The process that the lock file names, while another process holds the lock; nothing when it names none, or one
/// that does not hold the lock or is this one.
std::optional<pid_t> namedHolder(const Descriptor& lock)
{
    constexpr std::size_t kLongestLine = 24;
    std::array<char, kLongestLine> line{};
    const ssize_t length = ::pread(lock.get(), line.data(), line.size(), 0);
    pid_t holder = 0;
    const char* end = line.data() + std::max<ssize_t>(length, 0);
    const auto [parsed, error] = std::from_chars(line.data(), end, holder);
    const bool isLine = error == std::errc() && parsed + 1 == end && *parsed == '\n';
    return isLine && holder > 0 && holder != ::getpid() && holdsLock(holder, lock) ? std::optional(holder)
                                                                                   : std::nullopt;
}

std::string anotherServes(const std::filesystem::path& root, const Descriptor& lock)
{
    if (const std::optional<pid_t> holder = namedHolder(lock)) {
        return fmt::format(
            "another process, pid {0}, already serves {1}: stop it, as in kill {0}, or serve another installation",
            *holder, root.string());
    }
    return fmt::format("another process already serves {}: stop it, or serve another installation", root.string());
}

} // namespace

Container::Claim::Claim(const std::filesystem::path& root) : lock(openServiceLock(root))
{
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        throw std::runtime_error(anotherServes(root, lock));
    }
    nameHolder(lock);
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
