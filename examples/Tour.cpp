// A walk through the server on a throw-away installation. It embeds the module as a servant layer would: it starts the
// service through the container, and calls the exported managers.

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "access/AccessManagerImpl.h"
#include "domain/DomainManagerImpl.h"
#include "host/Container.h"
#include "host/Installer.h"
#include "host/StopSignals.h"
#include "platform/crypto/Crypto.h"
#include "platform/password/EPassword.h"
#include "runtime/Sequences.h"
#include "session/SessionManagerImpl.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/managers/StaticTypeManagerImpl.h"
#include "transfer/TransferManager.h"
#include "user/accounts/UserManagerImpl.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace {

using namespace Nerbsm;
namespace fs = std::filesystem;

constexpr std::int16_t kOperatorClient = 2000;
constexpr std::int32_t kManagedObjectSeries = 1;

/// SIGINT, SIGTERM and SIGHUP ask the tour to stop at the end of its step: its service stops, then its folder goes,
/// and it ends with the exit code 128 plus the signal's number. Made first in main, before any other thread.
Nerb::StopSignals& stopSignals()
{
    // Made by the first call and kept until the process ends, so `say` and `main` ask the same
    // object.
    static Nerb::StopSignals signals;
    return signals;
}

/// What ends the tour when a stop signal has come.
struct Stopped {};

/// A folder below TMPDIR, or /tmp, that is removed when the tour ends, however it ends.
class ThrowAwayFolder {
public:
    ThrowAwayFolder() = default;
    ~ThrowAwayFolder() { fs::remove_all(path); }
    // A copy would remove the same folder a second time, while the first owner may still use it.
    ThrowAwayFolder(const ThrowAwayFolder&) = delete;
    ThrowAwayFolder& operator=(const ThrowAwayFolder&) = delete;

    // Only the name is made here, not the folder. The random part lets several tours run side by
    // side.
    const fs::path path = fs::temp_directory_path() / ("nerb-tour-" + Nerb::toHex(Nerb::randomBytes(6)));
};

/// Tells what the tour did, at once, and ends the tour here when a stop signal came meanwhile.
template <class... Arguments>
void say(fmt::format_string<Arguments...> format, Arguments&&... arguments)
{
    fmt::print(format, std::forward<Arguments>(arguments)...);
    // Without the flush, output to a pipe would appear only when the buffer fills or the process
    // ends.
    std::fflush(stdout);
    if (stopSignals().received() != 0) {
        // Stopped derives from nothing, so handlers for the service's exceptions let it pass up to
        // `walk`, and the service and the folder are torn down on the way.
        throw Stopped{};
    }
}

std::string drawPassword()
{
    // The fixed start gives each password an upper-case letter, a lower-case letter, a digit and a
    // punctuation mark, whatever the random hexadecimal digits are.
    return "Aa1-" + Nerb::toHex(Nerb::randomBytes(5));
}

SecurityToken_var login(const wchar_t* user, const std::string& password)
{
    // The terminal's address comes from a range reserved for documentation, so it belongs to no
    // real host. A refused login arrives as an exception, which `guessAlicesPassword` relies on.
    return SessionManagerSingleton::instance()->login({0, user}, EPassword::aesEncrypt(password), "192.0.2.7",
                                                      kOperatorClient);
}

/// The catalogue changes only in single-user mode. Gives the id of the access.
std::int32_t registerRouters(const SecurityToken& admin)
{
    const auto reboot = toSequence<StaticTypeSeq>({SecurityStaticType{SO_MO, L"Router", L"*", L"Reboot", L"*"}});
    SessionManagerSingleton::instance()->setSystemMode(admin, SINGLE_USER_MODE, 0);
    // The same one-element sequence serves both calls: the class is created first, then the access
    // on it is registered.
    StaticTypeManagerSingleton::instance()->createSOClass(reboot);
    StaticTypeManagerSingleton::instance()->registerAccessID(reboot);
    SessionManagerSingleton::instance()->setSystemMode(admin, MULTI_USER_MODE, 0);
    say("Registered the class Router with the access Reboot.\n");
    // The id is looked up by class and access name in the cache, after the registration.
    // `rebootingTheCore` needs it to fill the operation set.
    return StaticTypeCacheSingleton::instance()->getAccessType(SMGlobalInfo::MO, L"Router", L"Reboot")->getAccessID();
}

void addRouters(Nerb::Inventory& inventory)
{
    // The subnet comes first because both routers name it as their parent. Their class is the one
    // that `registerRouters` has created.
    inventory.create({.kind = Nerb::InventoryNode::Kind::Subnet, .dn = "SN=North", .label = "North"}, "Administrator");
    for (const char* dn : {"NE=1", "NE=2"}) {
        inventory.create({.dn = dn, .parentDN = "SN=North", .label = dn, .secuClass = "Router"}, "Administrator");
    }
    say("Added the subnet North with the routers NE=1 and NE=2.\n");
}

/// Gives the id of her group.
std::int32_t hireAlice(const SecurityToken& admin, const std::string& password)
{
    UserAccount account{};
    account.userName.name = L"alice";
    account.accountValidity = true;
    account.maxLoginNum = kUnlimitedSessions;
    // Filled by `createUser`, but not used: the tour grants to the group Operators, whose id is
    // returned below.
    std::int32_t privateGroup = 0;
    UserManagerSingleton::instance()->createUser(admin, account, EPassword::aesEncrypt(password), privateGroup);

    const UserGroupManagerImpl& groups = *UserGroupManagerSingleton::instance();
    const std::int32_t group = groups.createUserGroup(admin, {{L"Operators"}, kUnlimitedSessions});
    groups.allocateUsers(admin, group, toSequence<UserNameSeq>({account.userName}), {});
    say("Created the user alice in the group Operators.\n");
    return group;
}

/// A device set and an operation set, as a grant.
DevOprAccStruct rebootingTheCore(const SecurityToken& admin, std::int32_t reboot)
{
    const DomainManagerImpl& domain = *DomainManagerSingleton::instance();
    const std::int32_t core = domain.createDeviceSet(admin, {0, kManagedObjectSeries, L"Core"});
    // NE=2 stays out of the set on purpose of contrast: the later grant covers one router and not
    // the other.
    domain.addMembersOfDeviceSet(admin, core, toSequence<stringSeq>({"NE=1"}));
    const std::int32_t repair = domain.createOperationSet(admin, {0, kManagedObjectSeries, SO_MO, L"Repair"});
    domain.addAccessOfOperationSet(admin, repair, toSequence<longSeq>({reboot}));
    // Doubled braces print as single ones: Core {NE=1}.
    say("Made the device set Core {{NE=1}} and the operation set Repair {{Reboot}}.\n");

    DevOprAccStruct grant{};
    // A relation joins one device set with a list of operation sets, all by id. Here it is Core
    // with Repair alone, and the group is named only when the grant is added.
    append(grant.DevMOOprRelation, MOOprDevRelation{core, toSequence<longSeq>({repair})});
    return grant;
}

void askToReboot(const SecurityToken& alice, const char* router)
{
    const SecurityObject object{SO_MO, L"Router", 0, router};
    const auto requests = toSequence<AccessInfoSeq>({AccessInfo{object, L"Reboot"}});
    // One request is sent, so its answer is at index 0.
    const CheckingResults_var answers = AccessManagerSingleton::instance()->checkAccess(alice, requests);
    say("May alice reboot {}? {}\n", router, answers.in()[0] ? "Yes." : "No.");
}

void guessAlicesPassword()
{
    // The loop has no limit of its own: it goes on while the service answers WrongCredentials, and
    // ends at the first login failure with another reason. That last attempt counts too: two wrong
    // passwords followed by UserLocked print 3.
    for (int guesses = 1;; ++guesses) {
        try {
            login(L"alice", drawPassword());
        } catch (const SM_LOGIN_FAILURE& failure) {
            if (reasonOf(failure) != LoginReason::WrongCredentials) {
                const bool locked = reasonOf(failure) == LoginReason::UserLocked;
                say("After {} wrong passwords alice is {}.\n", guesses, locked ? "locked out" : "refused");
                return;
            }
        }
    }
}

void exportTo(const fs::path& folder, const SecurityToken& admin)
{
    TransferManager& transfer = *TransferManagerSingleton::instance();
    int task = 0;
    // The order matters: the folder is set before the task starts, and the file is created before
    // the sections are written to it.
    transfer.initASNTransferEnv(folder);
    transfer.startTask(admin, TransferManager::kExport, task);
    // The chain stops at the first step that gives false, so no later section is tried, and the
    // exception skips `endTask`.
    if (!(transfer.createExportFile() && transfer.exportUserInfo() && transfer.exportUserGroupInfo() &&
          transfer.exportUser2UserGroupMap() && transfer.exportACLInfo() && transfer.exportUser2ACLMap() &&
          transfer.exportSecurityPolicy())) {
        throw std::runtime_error("the export failed");
    }
    transfer.endTask(admin, task, 0, "");
    // Takes the first entry of the directory, which presumes that the export is the only one
    // there.
    say("Exported users, groups, ACLs and policies to {}, which goes with the temporary folder.\n",
        fs::directory_iterator(transfer.getDirectoryPath())->path().filename().string());
}

void printAuditTrail(const fs::path& root)
{
    // Printed without `say`, so a stop signal does not cut the list short; `main` still sees it
    // afterwards.
    fmt::print("The audit trail:\n");
    std::ifstream trail(root / "var/log/audit.jsonl");
    for (std::string line; std::getline(trail, line);) {
        // Each line is a JSON object of its own. A line that does not parse throws, which `walk`
        // reports as an error.
        const auto record = nlohmann::json::parse(line);
        fmt::print("  {:<14} {:<34} {}\n", record["user"].get<std::string>(), record["operation"].get<std::string>(),
                   record["result"] == 0 ? "done" : "failed");
    }
}

void tour(const fs::path& root)
{
    const std::string adminPassword = drawPassword();
    const std::string alicePassword = drawPassword();

    Nerb::install(root, adminPassword);
    say("Installed on SQLite, in a temporary folder.\n");
    // Needs the installation made above. The tokens are declared later, so they are released
    // before the container is destroyed at the end of the tour.
    const Nerb::Container container(root);
    say("Started the service.\n");
    const SecurityToken_var admin = login(L"Administrator", adminPassword);
    say("Administrator logged in.\n");

    // The class must exist before the routers that name it, and the access id before the set that
    // holds it.
    const std::int32_t reboot = registerRouters(admin);
    addRouters(container.inventory());
    const std::int32_t operators = hireAlice(admin, alicePassword);
    const DevOprAccStruct grant = rebootingTheCore(admin, reboot);

    UserGroupManagerSingleton::instance()->addGroupAccess(admin, operators, {}, grant);
    say("Granted Repair on Core to Operators.\n");
    const SecurityToken_var alice = login(L"alice", alicePassword);
    say("alice logged in.\n");
    askToReboot(alice, "NE=1");
    askToReboot(alice, "NE=2");

    // Takes the same grant that was added. The next question uses the token from before, so it
    // shows whether a revocation reaches a session that is already open.
    UserGroupManagerSingleton::instance()->delGroupAccess(admin, operators, {}, grant);
    say("Revoked the grant, while alice stays logged in.\n");
    askToReboot(alice, "NE=1");

    // Comes after the last question asked for alice, so that locking her out cannot change the
    // answers above.
    guessAlicesPassword();
    exportTo(root / "var", admin);
}

/// The tour, with its service and its folder gone when it returns.
int walk()
try {
    // Lives here and not in `tour`, so that the folder outlasts the service and the audit trail
    // can be read once the service has stopped. It is gone before a handler below runs.
    const ThrowAwayFolder root;
    tour(root.path);
    printAuditTrail(root.path);
    return EXIT_SUCCESS;
} catch (const Stopped&) {
    return EXIT_FAILURE;
} catch (const CORBA::Exception& refusal) {
    fmt::print(stderr, "tour: the service answered {}\n", refusal._name());
    return EXIT_FAILURE;
} catch (const std::exception& error) {
    fmt::print(stderr, "tour: {}\n", error.what());
    return EXIT_FAILURE;
}

} // namespace

int main()
{
    stopSignals().started();
    const int status = walk();
    // Read after `walk`, so a signal that came during the last steps counts even when the tour
    // succeeded. SIGINT, number 2, gives 130, and SIGTERM, number 15, gives 143.
    const int signal = stopSignals().received();
    return signal != 0 ? Nerb::StopSignals::kStoppedByASignal + signal : status;
}
