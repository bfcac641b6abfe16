/*
 * Sets up an installation that holds a drawn world, and drives its service within this process
 * through the service's singletons. The full constructor installs, starts, registers the class of
 * objects, imports the inventory, lets Filler write users, groups and rights straight into the
 * tables, and restarts so that the service reads them. Filler takes ids, the class and the
 * database from the running service, so it can't work before the first start. Index n of a list in
 * IDs belongs to number n of the world, and tokens are numbered like users.
 */
#include "Site.h"

#include "Report.h"
#include "db/core/IDGenerator.h"
#include "db/engine/SMDBEngine.h"
#include "domain/topology/SMEAMManager.h"
#include "host/Installer.h"
#include "platform/config/Setting.h"
#include "platform/events/EventService.h"
#include "platform/os/Utf8.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "runtime/Sequences.h"
#include "runtime/records/Session.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "session/worker/SMDealThread.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/managers/StaticTypeManagerImpl.h"
#include "user/accounts/UserManagerImpl.h"

namespace Bench {
namespace {

using namespace Nerbsm;
using Nerb::Sql::arguments;

constexpr char kTerminal[] = "192.0.2.1";

// The import and the later lookup of a subnet's device set both build the name here, so that they
// agree.
std::string subnetDN(int deviceSet)
{
    return "SN=" + std::to_string(deviceSet);
}

Nerb::Sql::Bytes bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

SecurityStaticType staticType(const std::wstring& access)
{
    return {SO_MO, kClassName, L"*", access.c_str(), L"*", 0, 0};
}

void registerClass()
{
    StaticTypeSeq accesses;
    for (int access = 0; access < kAccesses; ++access) {
        append(accesses, staticType(World::accessName(access)));
    }
    // The catalogue changes only in single-user mode.
    SessionCenterSingleton::instance()->setSystemMode(SMGlobalInfo::SingleUser);
    StaticTypeManagerSingleton::instance()->createSOClass(toSequence<StaticTypeSeq>({staticType(L"*")}));
    StaticTypeManagerSingleton::instance()->registerAccessID(accesses);
    SessionCenterSingleton::instance()->setSystemMode(SMGlobalInfo::MultiUser);
}

// The result is built before the guard's destructor sets the cost back, so this hash has the
// lowest cost and later ones the installed cost.
std::string hashAtLowestCost()
{
    const AtLowestCost cost;
    return PasswordHandle::encrypt("", "", kPassword, 0);
}

/// Writes a world straight into the tables, in one transaction. The service reads it at its next start.
class Filler {
public:
    Filler(const World& world, RightsForm form) : m_world(world), m_form(form) {}

    // The order matters: users look up the ids of groups in m_ids, and grants those of both kinds
    // of sets. GrantRows writes no sets, so those two lists stay empty.
    Site::IDs fill()
    {
        // A negative size counts KiB, so this is 256 MiB of page cache for the mass of inserts.
        m_db->execute("pragma cache_size = -262144"); // lasts until the stop
        m_db->transaction([this] {
            addGroups();
            addUsers();
            addObjects();
            if (m_form == RightsForm::GrantRows) {
                addGrantRows();
            } else {
                addDeviceSets();
                addOperationSets();
                addSetGrants();
            }
        });
        return m_ids;
    }

private:
    static std::int32_t newID() { return IDGeneratorSingleton::instance()->get(); }

    static std::int32_t idOfAccess(const std::wstring& name)
    {
        return StaticTypeCacheSingleton::instance()->getAccessType(SMGlobalInfo::MO, kClassName, name)->getAccessID();
    }

    static std::vector<std::int32_t> idsOf(const Accesses& accesses)
    {
        std::vector<std::int32_t> ids;
        for (int access = 0; access < kAccesses; ++access) {
            if (accesses[access]) {
                ids.push_back(idOfAccess(World::accessName(access)));
            }
        }
        return ids;
    }

    template <class... Values>
    void insert(std::string_view table, const Values&... values)
    {
        m_db->insertAll(table, {arguments(values...)});
    }

    std::int32_t addGroup(const std::string& name, SM_USERGROUP_TYPE type)
    {
        const std::int32_t id = newID();
        insert("tbl_SMGroup (GroupID, GroupName, GroupType)", id, name, type);
        return id;
    }

    void addGroups()
    {
        for (int group = 0; group < m_world.shape.groups; ++group) {
            m_ids.groups.push_back(addGroup("group" + std::to_string(group), NORMAL_GROUP));
        }
    }

    void addUsers()
    {
        // Hashed once and stored for all users, as they share one password.
        const auto password = bytesOf(hashAtLowestCost());
        for (int user = 0; user < m_world.shape.users; ++user) {
            const std::int32_t id = m_ids.users.emplace_back(newID());
            const std::string name = World::userName(user);
            insert("tbl_SMUser (UserID, UserName, nerb_accountvalidity, nerb_password, nerb_passwordexpirydate)", id,
                   name, true, password, Clock::now());
            insert("tbl_SMUserHistoryRec", id, password, Clock::now(), 1);
            insert("tbl_LdapUser", id, name, Nerb::Sql::Bytes());
            insert("tbl_SMUserACLMap", id, SMDBEngine::kAllACLs);
            // The private group's id stays out of m_ids.groups, whose indexes must remain the
            // world's group numbers.
            insert("tbl_SMPrivateGroupUserMap (GroupID, UserID)", addGroup("_private_" + name, PRIVATE_GROUP), id);
            for (const int group : m_world.groupsOfUser[user]) {
                insert("tbl_SMGroupUserMap (GroupID, UserID)", m_ids.groups[group], id);
            }
        }
    }

    void addObjects()
    {
        for (int object = 0; object < m_world.shape.objects; ++object) {
            insert("tbl_SecurityObjectTable (SOTypeID, OID, IndexID)", m_class->getTypeID(), World::oid(object),
                   newID());
        }
    }

    void addDeviceSets()
    {
        for (int set = 0; set < m_world.shape.deviceSets; ++set) {
            std::int32_t& id = m_ids.deviceSets.emplace_back();
            // The subnets already have their device sets from initialize() in Site's constructor,
            // so only the ids are looked up and no rows are written.
            if (m_form == RightsForm::Subnets) {
                SMDBEngine::getDevSetIDByOriginalID(subnetDN(set), id);
                continue;
            }
            id = newID();
            insert("tbl_DeviceSet (device_set_id, device_set_name, Type, SeriesID)", id,
                   "devices" + std::to_string(set), DeviceSetType::kOrdinary, kTopologySeries);
            for (const int object : m_world.objectsOfSet[set]) {
                insert("tbl_DevSetSOMap", id, World::oid(object));
            }
        }
    }

    void addOperationSets()
    {
        for (const Accesses& accesses : m_world.operationSets) {
            const std::int32_t id = m_ids.operationSets.emplace_back(newID());
            insert("tbl_OperationSet (operation_set_id, operation_set_type, operation_set_name, SeriesID)", id,
                   OperationSetType::kMO, "operations" + std::to_string(id), kTopologySeries);
            for (const std::int32_t accessID : idsOf(accesses)) {
                insert("tbl_OptSetAccessIDMap (operation_set_id, access_id)", id, accessID);
            }
        }
    }

    void addSetGrants()
    {
        for (int group = 0; group < m_world.shape.groups; ++group) {
            for (const auto [deviceSet, operationSet] : m_world.pairsOfGroup[group]) {
                // Each pair gives two rows, one with operation set 0 and one with its own: device
                // set 5 with operation set 2 gives 0 and operationSets[2], both beside
                // deviceSets[5]. World draws a group's device sets without repeats, so no row
                // comes twice.
                for (const std::int32_t operationSetID : {0, m_ids.operationSets[operationSet]}) {
                    insert("tbl_GroupOprDevMap", m_ids.groups[group], operationSetID, m_ids.deviceSets[deviceSet]);
                }
            }
        }
    }

    // Spells each pair out as one row for each object of its device set. The access words are the
    // same for the whole set, so they are built once: first the managed right, then the accesses
    // of the operation set.
    void addGrantRows()
    {
        for (int group = 0; group < m_world.shape.groups; ++group) {
            for (const auto [deviceSet, operationSet] : m_world.pairsOfGroup[group]) {
                AccessSegments words;
                m_class->grantAccess(words, idOfAccess(SMGlobalInfo::getManagedRight()), SOType::kGrant);
                for (const std::int32_t accessID : idsOf(m_world.operationSets[operationSet])) {
                    m_class->grantAccess(words, accessID, SOType::kGrant);
                }
                // Only segment 0 is stored, so the accesses must fall into it; at() throws when it
                // is absent.
                const AccessWords& word = words.at(0);
                m_db->insertAll("tbl_AccessRec", m_world.objectsOfSet[deviceSet], [&](int object) {
                    return arguments(m_class->getTypeID(), World::oid(object), m_ids.groups[group], word[0], word[1],
                                     word[2], word[3], 0);
                });
            }
        }
    }

    const World& m_world;
    const RightsForm m_form;
    const NerbAutoTransaction m_db{SMDBEngine::GetDBSource()};
    // Read from the running service's cache, so registerClass() must have run before a Filler is
    // made.
    const std::shared_ptr<const SOType> m_class = StaticTypeCacheSingleton::instance()->getSOType(kClassName);
    Site::IDs m_ids;
};

} // namespace

AtLowestCost::AtLowestCost()
    : m_swapped{{"/nerb/security/passwordHash/MemoryKiB", "8"}, {"/nerb/security/passwordHash/Passes", "1"}}
{
    swapWithSettings();
    PasswordHandle::forgetStoredForms();
}

AtLowestCost::~AtLowestCost() noexcept(false)
{
    swapWithSettings();
}

// Puts the kept values into the settings and keeps what stood there, so a second call undoes the
// first: the map starts with 8 for the memory, then holds the installed value until the destructor
// swaps again.
void AtLowestCost::swapWithSettings()
{
    for (auto& [path, value] : m_swapped) {
        // A copy, because getParamValue() overwrites value with the current setting.
        const std::string wanted = value;
        require(
            Setting::instance()->getParamValue(path, value) == 0 && Setting::instance()->setParam(path, wanted) == 0,
            "cannot set the cost of the hash");
    }
}

Site::Site()
{
    Nerb::install(root(), kPassword);
    start();
    registerClass();
}

Site::Site(const World& world, RightsForm form) : Site()
{
    // The subnets' device sets come from the imported nodes, so the import goes before
    // initialize(), and that before the filler, which looks up their ids.
    importObjects(world, form);
    if (form == RightsForm::Subnets) {
        require(SMEAMManagerSingleton::instance()->initialize() == 0, "the subnets got no device sets");
    }
    m_ids = Filler(world, form).fill();
    stop();
    start();
}

void Site::start()
{
    m_container = std::make_unique<Nerb::Container>(root());
}

void Site::stop()
{
    // Emptying the list makes loginUsers() begin again at user 0 after a restart, since the old
    // tokens belong to the service that ends here.
    m_tokens.clear();
    m_container.reset();
}

void Site::importObjects(const World& world, RightsForm form) const
{
    const bool inSubnets = form == RightsForm::Subnets;
    std::vector<Nerb::InventoryNode> nodes;
    // Subnets go in front of the objects that name them as parents; in the other forms this loop
    // does nothing and each object hangs from the root. An object of set 7 gets the parent SN=7.
    // Only its own set counts here, not the further ones of a shared object.
    for (int set = 0; inSubnets && set < world.shape.deviceSets; ++set) {
        const std::string dn = subnetDN(set);
        nodes.push_back({.kind = Nerb::InventoryNode::Kind::Subnet, .dn = dn, .parentDN = kRootDN, .label = dn});
    }
    for (int object = 0; object < world.shape.objects; ++object) {
        nodes.push_back({.dn = World::oid(object),
                         .parentDN = inSubnets ? subnetDN(world.setOfObject[object]) : kRootDN,
                         .label = World::oid(object),
                         .secuClass = narrow(kClassName)});
    }
    m_container->inventory().import(nodes);
}

SecurityToken Site::login(const std::string& user, const std::string& password)
{
    // The var frees the service's token once the return value has been copied from it.
    const SecurityToken_var token = SessionManagerSingleton::instance()->login(
        {0, widen(user).c_str()}, EPassword::aesEncrypt(password), kTerminal, kDefaultClientType);
    return token.in();
}

SecurityToken Site::loginAdministrator()
{
    return login(narrow(SMGlobalInfo::getSuperUser()));
}

void Site::logout(const SecurityToken& token)
{
    SessionManagerSingleton::instance()->logout(token);
}

void Site::createUser(const SecurityToken& by, const std::string& name)
{
    UserAccount account{};
    account.userName = {0, widen(name).c_str()};
    account.userType = INTERNAL_USER;
    account.accountValidity = true;
    account.pwdValidDays = 1000;
    account.noLoginPolicy = 1;
    account.maxLoginNum = kUnlimitedSessions;
    std::int32_t privateGroupID = 0;
    UserManagerSingleton::instance()->createUser(by, account, EPassword::aesEncrypt(kPassword), privateGroupID);
}

void Site::settle()
{
    SMDealThread::instance()->waitUntilIdle();
    Nerbem::EventService::instance()->waitUntilDelivered();
}

void Site::loginUsers(int count)
{
    const AtLowestCost cost;
    // Goes on from the users already logged in, so that a token's index stays its user's number:
    // with 100 tokens and a count of 250, users 100 to 249 log in. A count of 100 or less would
    // log in nobody.
    for (int user = static_cast<int>(m_tokens.size()); user < count; ++user) {
        m_tokens.push_back(login(World::userName(user)));
    }
    settle();
}

} // namespace Bench
