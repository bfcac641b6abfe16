#include "host/Installer.h"

#include <fmt/format.h>

#include <optional>

#include "host/DataFiles.h"
#include "host/DatabaseClaim.h"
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

void check(bool done, const std::string& failure)
{
    if (!done) {
        throw std::runtime_error(failure);
    }
}

/// The installation's folder while it is being filled. Unless it is kept, it returns to what it was.
class NewFolder {
public:
    explicit NewFolder(const fs::path& root) : m_root(fs::absolute(root))
    {
        std::error_code error;
        check(!fs::exists(m_root) || fs::is_directory(m_root),
              root.string() + " is a file, not a folder: name a new or empty folder");
        m_created = fs::create_directory(m_root, error);
        check(!error,
              fmt::format("cannot create {}: {}; name a folder that you may create", root.string(), error.message()));
        check(!fs::exists(m_root / "etc/security/keys"),
              root.string() + " already holds an installation: serve it, or name a new or empty folder");
        check(fs::is_empty(m_root), root.string() + " is not empty: name a new or empty folder");
    }

    ~NewFolder()
    {
        if (m_kept) {
            return;
        }
        std::error_code ignored;
        for (const fs::path& entry : std::vector<fs::path>(fs::directory_iterator(m_root, ignored), {})) {
            fs::remove_all(entry, ignored);
        }
        if (m_created) {
            fs::remove(m_root, ignored);
        }
    }

    void keep() { m_kept = true; }

    void addFolder(const fs::path& name) const
    {
        std::error_code error;
        if (fs::create_directory(m_root / name, error)) {
            fs::permissions(m_root / name, fs::perms::owner_all, error);
        }
        check(!error, fmt::format("cannot write to {}: {}; name a folder where you may write", m_root.string(),
                                  error.message()));
    }

    void addFile(const fs::path& name, std::string_view content) const
    {
        check(replaceFile(m_root / name, content), "cannot write " + (m_root / name).string());
    }

private:
    fs::path m_root;
    bool m_created = false;
    bool m_kept = false;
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
    const auto [user, schema, mayCreate] = db.rows<std::string, std::string, int>(
        "select current_user, coalesce(current_schema(), 'public'),"
        " case when current_schema() is not null and has_schema_privilege(current_schema(), 'USAGE')"
        " and has_schema_privilege(current_schema(), 'CREATE') then 1 else 0 end")[0];
    check(mayCreate != 0, fmt::format("the user {0} may not create tables in the schema {1} of the database {2}: "
                                      "its owner must grant it, as in GRANT USAGE, CREATE ON SCHEMA {1} TO {0}, or "
                                      "make {0} the owner of the database",
                                      user, schema, name));
}

void fillDatabase(const Sql::Address& database, std::string_view password)
{
    const std::string oneWay = PasswordHandle::encrypt({}, {}, password, 0);
    const std::vector<std::uint8_t> stored(oneWay.begin(), oneWay.end());

    NerbDBConnPool pool(database, 1, 1);
    const NerbAutoTransaction db(&pool, "install");
    if (database.type == Sql::kPostgres) {
        checkPostgres(*db, database.name);
    }
    check(!holdsInstallation(*db), fmt::format("the database {} already holds an installation: serve the folder that "
                                               "was installed on it, or name a new, empty database",
                                               database.name));
    db->transaction([&] {
        for (const char* script : {"schema.sql", "catalogue.sql", "accounts.sql"}) {
            db->runScript(readData(dataPath() / script));
        }
        db->execute("update tbl_SMUser set nerb_password = :1, nerb_passwordexpirydate = :2", stored,
                    Nerbsm::makeDayBeginTime());
        db->execute("update tbl_SMUserHistoryRec set nerb_password = :1, modifyTime = :2", stored, Clock::now());
    });
}

/// libpq's words when the server asks for a password that it was not given.
constexpr std::string_view kNoPasswordGiven = "no password supplied";

[[noreturn]] void refuseDatabase(const std::string& name, const SAException& error)
{
    const std::string_view reason = error.what();
    const std::string_view hint =
        reason.find(kNoPasswordGiven) != reason.npos ? "; set PGPASSWORD to the password of the database's user" : "";
    throw std::runtime_error(
        fmt::format("cannot use the database {}: {}{}", name, reason.substr(0, reason.find('\n')), hint));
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
        refuseDatabase(options.database->name, error);
    }
}

} // namespace

void install(const fs::path& root, std::string_view password, const InstallOptions& options)
{
    check(!password.empty(), "the administrator's password is empty");
    check(password.size() <= PasswordHandle::kLongestPassword,
          fmt::format("the administrator's password is longer than {} bytes: choose a shorter one",
                      PasswordHandle::kLongestPassword));
    checkFirstPassword(password);
    const Sql::Address database = chosenDatabase(options);
    check(!database.name.empty() && database.name.find('/') == std::string::npos,
          "the database's name is empty or holds a \"/\": give the name of the database alone");

    NewFolder folder(root);
    setRootPath(root);
    copyFiles(folder);
    writeSettings(database, options.settings);
    Keys::create(rootPath());
    try {
        if (database.type == Sql::kSqlite) {
            Sql::createDatabase(database);
        }
        fillDatabase(database, password);
    } catch (const SAException& error) {
        refuseDatabase(database.name, error);
    }
    folder.keep();
}

} // namespace Nerb
