#include "host/Installer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "host/DataFiles.h"
#include "host/DatabaseAdvice.h"
#include "host/DatabaseClaim.h"
#include "host/FileAccess.h"
#include "host/FirstPassword.h"
#include "platform/config/Setting.h"
#include "platform/config/SysConfigure.h"
#include "platform/crypto/Keys.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/Root.h"
#include "platform/password/PasswordHandle.h"
#include "platform/sql/ConnectionString.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"
#include "runtime/Text.h"

namespace Nerb {
namespace {

namespace fs = std::filesystem;

const Sql::Address kSqliteDatabase{Sql::kSqlite, "var/db", "smdb"};

/// What the operator runs again once a fault is mended.
constexpr char kInstall[] = "install";

/// Room for a new SQLite database, which takes less than half a MiB, and for its journal while the rows go in.
constexpr std::uintmax_t kSqliteRoom = 1 << 20;

void check(bool done, const std::string& failure)
{
    if (!done) {
        throw std::runtime_error(failure);
    }
}

/// The folder of the keys, which an install moves into place last.
constexpr char kKeysFolder[] = "etc";

/// Takes the lock of the open folder `folder`, unless another process holds it, and checks that `path` names that
/// folder still: one that another install cleared away, and perhaps made anew, after it was opened holds no lock.
bool isLockedAt(const Descriptor& folder, const fs::path& path)
{
    struct stat opened {};
    struct stat named {};
    return folder && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(folder.get(), &opened) == 0 &&
           ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

/// The installation's folder, and the hidden one inside it in which the installation is built and which this process
/// locks meanwhile. Unless it is kept, the folder returns to what it was.
class NewFolder {
public:
    explicit NewFolder(const fs::path& root) : m_root(fs::absolute(root).lexically_normal()), m_name(root.string())
    {
        // A folder on the way that the user cannot enter, this one or one above it, would hide what the checks below
        // look at; a folder that he may enter but not write to, they refuse in their own words.
        const std::string closed = accessFault(m_root, X_OK, "the folder", kInstall);
        check(closed.empty(), closed);
        check(!fs::exists(m_root) || fs::is_directory(m_root),
              m_name + " is a file, not a folder: name a new or empty folder");
        clearCutInstall();
        check(!fs::exists(m_root / "etc/security/keys"),
              m_name + " already holds an installation: serve it, or name a new or empty folder");
        std::error_code error;
        m_created = fs::create_directory(m_root, error);
        check(!error, fmt::format("cannot create {}: {}; name a folder that you may create", m_name, error.message()));
        check(fs::is_empty(m_root), m_name + " is not empty: name a new or empty folder");
        addFolder({});
        m_lock.emplace(::open(building().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        check(isLockedAt(*m_lock, building()), anotherInstall(m_name));
    }

    ~NewFolder()
    {
        if (m_kept) {
            return;
        }
        std::error_code ignored;
        removeInstalled(ignored);
        if (m_created) {
            fs::remove(m_root, ignored);
        }
    }

    NewFolder(const NewFolder&) = delete;
    NewFolder& operator=(const NewFolder&) = delete;

    /// The folder in which the installation is built.
    fs::path building() const { return m_root / kUnfinished; }

    /// Whether an install that was cut short had left its building folder here after it had begun to commit its rows.
    bool hadCutCommit() const { return m_hadCutCommit; }

    /// Marks the building folder: the rows are being committed.
    void markCommit() const { addFile(kCommitMark, ""); }

    void addFolder(const fs::path& name) const
    {
        std::error_code error;
        const fs::path folder = name.empty() ? building() : building() / name;
        if (fs::create_directory(folder, error)) {
            fs::permissions(folder, fs::perms::owner_all, error);
        }
        check(!error,
              fmt::format("cannot write to {}: {}; name a folder where you may write", m_name, error.message()));
    }

    void addFile(const fs::path& name, std::string_view content) const
    {
        if (!replaceFile(building() / name, content)) {
            const int error = errno;
            check(!isWantOfRoom(error), diskFull(m_root, kInstall));
            check(false, fmt::format("cannot write {}: {}", (building() / name).string(),
                                     std::generic_category().message(error)));
        }
    }

    /// Moves what was built into the folder, the keys' folder last: a folder without them holds no installation.
    void moveIntoPlace() const
    {
        std::vector<fs::path> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(building())) {
            if (entry.path().filename() != kCommitMark) {
                names.push_back(entry.path().filename());
            }
        }
        std::ranges::partition(names, [](const fs::path& name) { return name != kKeysFolder; });
        for (const fs::path& name : names) {
            moveInto(building() / name, m_root / name);
        }
    }

    /// Keeps the installation, and removes the folder in which it was built.
    void keep()
    {
        std::error_code ignored;
        fs::remove_all(building(), ignored);
        m_kept = true;
    }

private:
    static constexpr char kCommitMark[] = "committing";

    /// Moves `from` to `to`; into it, one entry at a time, where `to` is a folder already, such as one that holds a
    /// SQLite database that was named by its full path.
    void moveInto(const fs::path& from, const fs::path& to) const
    {
        std::error_code error;
        if (fs::is_directory(to) && fs::is_directory(from)) {
            for (const fs::directory_entry& entry :
                 std::vector<fs::directory_entry>(fs::directory_iterator(from), {})) {
                moveInto(entry.path(), to / entry.path().filename());
            }
            fs::remove(from, error);
        } else {
            fs::rename(from, to, error);
        }
        check(!error, fmt::format("cannot move {} into {}: {}", from.string(), m_name, error.message()));
    }

    static std::string anotherInstall(const std::string& name)
    {
        return fmt::format("another install into {} is running: wait until it ends", name);
    }

    /// Removes what the install moved out of the building folder, then that folder, and nothing else; it stops at the
    /// first error. While the building folder stands, what is left is known for an install's, which a removal cut
    /// short leaves for the next install to clear.
    void removeInstalled(std::error_code& error) const
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(dataPath() / "root", error)) {
            if (fs::remove_all(m_root / entry.path().filename(), error); error) {
                return;
            }
        }
        if (!error) {
            fs::remove_all(building(), error);
        }
    }

    /// An install that was cut short left its building folder, unlocked, and perhaps some of what it had moved. Once
    /// the keys' folder, which moves last and whole, stands in the folder, the installation is whole (or was, if its
    /// keys are lost since), and only the building folder is removed, when it is empty.
    void clearCutInstall()
    {
        if (!fs::exists(building())) {
            return;
        }
        const Descriptor left(::open(building().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        check(isLockedAt(left, building()), anotherInstall(m_name));
        std::error_code error;
        if (!holdsCutInstall(m_root)) {
            fs::remove(building(), error);
            return;
        }
        m_hadCutCommit = fs::exists(building() / kCommitMark);
        removeInstalled(error);
        check(!error, fmt::format("cannot clear what an install that was cut short left in {}: {}; remove it by hand",
                                  m_name, error.message()));
    }

    fs::path m_root;
    std::string m_name;
    std::optional<Descriptor> m_lock;
    bool m_created = false;
    bool m_kept = false;
    bool m_hadCutCommit = false;
};

void copyFiles(const NewFolder& folder)
{
    const fs::path source = dataPath() / "root";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
        const fs::path name = entry.path().lexically_relative(source);
        if (entry.is_directory()) {
            folder.addFolder(name);
        } else {
            folder.addFile(name, readData(entry));
        }
    }
    for (const char* name : {"var", "var/db", "var/log"}) {
        folder.addFolder(name);
    }
    folder.addFile("var/service.lock", "");
}

void writeSettings(const Sql::Address& database, std::map<std::string, std::string> settings)
{
    settings["/nerb/security/databaseparam/sm_dbase/dbname"] = database.name;
    for (const auto& [path, value] : settings) {
        check(Setting::instance()->setParam(path, value) == 0, "cannot store the setting " + path);
    }
    ConfigAdapter system;
    const ConfigAdapter::Params entry{{"type", database.type},
                                      {"serviceName", database.server},
                                      {"user", database.user},
                                      {"password", database.password}};
    check(system.init(SysConfigure::file()) == 0 &&
              system.addSysGroupParamList("/system/databases", "group", database.name, entry) == 0 &&
              system.flush() == 0,
          "cannot store the database entry");
}

bool holdsInstallation(SAPooledConnection& db)
{
    try {
        db.exists("select 1 from tbl_SMUser");
        return true;
    } catch (const SAException&) {
        return false;
    }
}

/// What the schema needs of a PostgreSQL database, checked before anything is written to it.
void checkPostgres(SAPooledConnection& db, const std::string& name)
{
    checkEncoding(db, name);
    const auto [user, schema, mayCreate] = schemaRights(db);
    check(mayCreate, fmt::format("the user {0} may not create tables in the schema {1} of the database {2}: "
                                 "its owner must grant it, as in GRANT USAGE, CREATE ON SCHEMA {1} TO {0}, or "
                                 "make {0} the owner of the database",
                                 user, schema, name));
}

/// Fills the database in one transaction, and runs `beforeCommit` inside it.
void fillDatabase(NerbDBConnPool& pool, std::string_view password, const std::function<void()>& beforeCommit)
{
    const std::string oneWay = PasswordHandle::encrypt({}, {}, password, 0);
    const std::vector<std::uint8_t> stored(oneWay.begin(), oneWay.end());
    const NerbAutoTransaction db(&pool, "install");
    db->transaction([&] {
        for (const char* script : {"schema.sql", "catalogue.sql", "accounts.sql"}) {
            db->runScript(readData(dataPath() / script));
        }
        db->execute("update tbl_SMUser set nerb_password = :1, nerb_passwordexpirydate = :2", stored,
                    Nerbsm::makeDayBeginTime());
        db->execute("update tbl_SMUserHistoryRec set nerb_password = :1, modifyTime = :2", stored, Clock::now());
        beforeCommit();
    });
}

constexpr char kEnvironmentPassword[] = "PGPASSWORD";

/// `passwordFrom` names where the operator gave the password of the database's user.
[[noreturn]] void refuseDatabase(const Sql::Address& database, const SAException& error,
                                 std::string_view passwordFrom = kEnvironmentPassword)
{
    const std::string_view reason = error.what();
    const std::string said(reason.substr(0, reason.find('\n')));
    const std::string advice = database.type == Sql::kPostgres
                                   ? "; " + adviceFor(said, {"--server", passwordFrom, database.name, database.user})
                                   : "";
    throw std::runtime_error(fmt::format("cannot use the database {}: {}{}", database.name, said, advice));
}

/// The database as install connects to it, and as the service will connect to it.
Sql::Address chosenDatabase(const InstallOptions& options)
{
    if (!options.database) {
        return kSqliteDatabase;
    }
    try {
        return options.database->type == Sql::kPostgres ? Sql::pinned(*options.database) : *options.database;
    } catch (const SAException& error) {
        refuseDatabase(*options.database, error);
    }
}

/// Where the password of `pinned`, the database of `options` as install connects to it, came from: PGPASSWORD, which
/// the caller puts into `options`, or else the server's connection string.
std::string_view passwordSource(const InstallOptions& options, const Sql::Address& pinned)
{
    const bool isInServer = options.database && options.database->password.empty() && !pinned.password.empty();
    return isInServer ? "the password in --server" : kEnvironmentPassword;
}

/// The bytes that an install writes into its folder: the installed files, and a SQLite database.
std::uintmax_t roomFor(const Sql::Address& database)
{
    std::uintmax_t bytes = database.type == Sql::kSqlite ? kSqliteRoom : 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dataPath() / "root")) {
        bytes += entry.is_regular_file() ? entry.file_size() : 0;
    }
    return bytes;
}

void checkPassword(std::string_view password)
{
    check(!password.empty(), "the administrator's password is empty");
    check(password.size() <= PasswordHandle::kLongestPassword,
          fmt::format("the administrator's password is longer than {} bytes: choose a shorter one",
                      PasswordHandle::kLongestPassword));
    checkFirstPassword(password);
}

} // namespace

struct Installation::Parts {
    Parts(const fs::path& root, const InstallOptions& options)
        : root(root),
          settings(options.settings),
          database(chosenDatabase(options)),
          passwordFrom(passwordSource(options, database)),
          folder(root)
    {
    }

    fs::path root;
    std::map<std::string, std::string> settings;
    Sql::Address database;
    std::string_view passwordFrom;
    NewFolder folder;
    std::unique_ptr<NerbDBConnPool> pool;
};

Installation::Installation(const fs::path& root, const InstallOptions& options)
{
    m_parts = std::make_unique<Parts>(root, options);
    const Sql::Address& database = m_parts->database;
    check(!database.name.empty() && database.name.find('/') == std::string::npos,
          "the database's name is empty or holds a \"/\": give the name of the database alone");
    const std::string noRoom = roomFault(root, roomFor(database), kInstall);
    check(noRoom.empty(), noRoom);
    if (database.type != Sql::kPostgres) {
        return;
    }
    try {
        m_parts->pool = std::make_unique<NerbDBConnPool>(database, 1, 1);
        const NerbAutoTransaction db(m_parts->pool.get(), "install");
        checkPostgres(*db, database.name);
        check(!holdsInstallation(*db),
              m_parts->folder.hadCutCommit()
                  ? fmt::format("the database {} holds the rows of an install into {} that was cut short while it "
                                "committed them: make the database anew, as in dropdb {} and createdb -E UTF8 -T "
                                "template0, and install again",
                                database.name, root.string(), database.name)
                  : fmt::format("the database {} already holds an installation: serve the folder that was installed "
                                "on it, or name a new, empty database",
                                database.name));
    } catch (const SAException& error) {
        refuseDatabase(database, error, m_parts->passwordFrom);
    }
}

Installation::~Installation() = default;

void Installation::complete(std::string_view password)
{
    checkPassword(password);
    Parts& parts = *m_parts;
    // The files are written where the installation is built, and the root is the installation's again afterwards.
    const std::unique_ptr<const fs::path, decltype([](const fs::path* root) { setRootPath(*root); })> rootAfterwards(
        &parts.root);
    setRootPath(parts.folder.building());
    copyFiles(parts.folder);
    writeSettings(parts.database, parts.settings);
    Keys::create(rootPath());
    try {
        if (parts.database.type == Sql::kSqlite) {
            Sql::createDatabase(parts.database);
            NerbDBConnPool pool(parts.database, 1, 1);
            fillDatabase(pool, password, [] {});
        } else {
            fillDatabase(*parts.pool, password, [&] { parts.folder.markCommit(); });
            parts.pool.reset();
        }
    } catch (const SAException& error) {
        check(std::string_view(error.what()).find(kDiskFullWords) == std::string_view::npos,
              diskFull(parts.root, kInstall));
        refuseDatabase(parts.database, error, parts.passwordFrom);
    }
    parts.folder.moveIntoPlace();
    parts.folder.keep();
}

bool holdsCutInstall(const fs::path& root)
{
    return fs::exists(root / kUnfinished) && !fs::exists(root / kKeysFolder);
}

bool isInstalling(const fs::path& root)
{
    const Descriptor building(::open((root / kUnfinished).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return building && ::flock(building.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

void install(const fs::path& root, std::string_view password, const InstallOptions& options)
{
    checkPassword(password);
    Installation installation(root, options);
    installation.complete(password);
}

} // namespace Nerb
