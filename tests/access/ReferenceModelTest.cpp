// Random changes through the public operations, each repeated in the reference model.

#include <random>

#include "ReferenceModel.h"
#include "access/AccessManagerImpl.h"
#include "platform/os/Utf8.h"
#include "support/Groups.h"
#include "support/Service.h"
#include "support/Sets.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using ID = ReferenceModel::ID;
using Access = ReferenceModel::Access;

const std::wstring& kManage = ReferenceModel::kManage;
const std::vector<std::wstring> kClasses{L"Router", L"Switch"};
const std::vector<std::wstring> kUsers{L"alice", L"bob", L"carol"};
// The root comes first and parents come before their children, because buildTopology skips the
// first entry and adds the rest in this order.
const std::vector<std::string> kSubnets{"/", "SN=north", "SN=city", "SN=south"};
/// In different words and segments of a grant.
const std::vector<std::wstring> kAccesses{kManage, L"A0", L"A27", L"A40", L"A129"};

/// Every access needs the right to manage the object, so that comes with it and takes the others along.
void change(std::set<Access>& held, const Access& access, bool add)
{
    // Adding A27 on Router also adds Router's managed right. Removing that right clears the Router
    // accesses and leaves those on Switch.
    if (add) {
        held.insert({access, {access.first, kManage}});
    } else {
        std::erase_if(held, [&](const Access& one) {
            return one == access || (one.first == access.first && access.second == kManage);
        });
    }
}

// For anything that is not an Access. For a set of accesses, overload resolution prefers the plain
// function above, so rows, policies and operation sets all follow its rule about the managed
// right.
template <class Item>
void change(std::set<Item>& held, const Item& item, bool add)
{
    if (add) {
        held.insert(item);
    } else {
        held.erase(item);
    }
}

/// How a generated world starts: as the installation leaves it, or crowded with sets that overlap on every object,
/// with groups that each hold pairs on some of them, and with nested sets; `Broad` adds a user whose group holds a
/// pair on every set, so that the user's grants outnumber the sets of any object.
enum class Start { Few, Overlapping, Broad };

// Keeps the running service and the reference model in step: a change method draws something from
// the model, applies it to the service and repeats it in the model, and compareEveryAnswer then
// asks both the same questions. The model also tells the change methods which IDs exist, so a
// change missing from it would spoil later draws as well as answers. The parameter gives the
// starting world and the random seed.
class RandomChanges : public Service, public testing::WithParamInterface<std::tuple<Start, unsigned>> {
protected:
    RandomChanges()
    {
        std::vector<std::wstring> accesses;
        for (int i = 0; i < 130; ++i) {
            accesses.push_back(L"A" + std::to_wstring(i));
        }
        for (const std::wstring& name : kClasses) {
            registerClass(name, accesses);
        }
        buildTopology();
        model.defaultDevices = kDefaultDeviceSetID;
        model.defaultOperations = kDefaultMOOperationSetID;
        // Every installation holds the set of all objects; a missing one throws.
        const std::optional<ID> allObjects = db()->value<ID>("select device_set_id from tbl_DeviceSet where Type = 3");
        model.allObjects = allObjects.value(); // NOLINT(bugprone-unchecked-optional-access)
        model.superUser = kAdmin;
        model.securityGroups[idOfGroup(SMGlobalInfo::getSMAdminGroupName())] = {kAdmin};
        model.securityGroups[createGroup(admin(), newName(), SSA_GROUP)];
        // Gives three groups, three device sets and three operation sets, so pick has something to
        // draw from in each map.
        for (const std::wstring& user : kUsers) {
            createUser(admin(), user);
            addGroup();
            addDeviceSet();
            addOperationSet();
        }
        if (std::get<Start>(GetParam()) != Start::Few) {
            crowd();
        }
        if (std::get<Start>(GetParam()) == Start::Broad) {
            grantBroadly();
        }
        logIn();
    }

    // Leaves 15 groups and 15 device sets. The changes are toggles and draws can repeat, so 80
    // calls of changeDevice give at most 80 memberships, out of 15 * 8 = 120 possible ones.
    void crowd()
    {
        for (int i = 0; i < 12; ++i) {
            addGroup();
            addDeviceSet();
        }
        for (int i = 0; i < 8; ++i) {
            changeMember();
            nestDevices();
        }
        for (int i = 0; i < 20; ++i) {
            grantPair();
            changeOperation();
        }
        for (int i = 0; i < 80; ++i) {
            changeDevice();
        }
    }

    void buildTopology()
    {
        model.parentOf = {{"SN=north", "/"}, {"SN=city", "SN=north"}, {"SN=south", "/"}};
        model.subnetSets[deviceSetOfSubnet("/")] = "/";
        for (const std::string& subnet : kSubnets | std::views::drop(1)) {
            model.subnetSets[addSubnet(subnet, model.parentOf[subnet])] = subnet;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string oid = "NE=" + std::to_string(i);
            // i / 4 picks the class and i % 4 the subnet, so each subnet gets one element of
            // either class: NE=5 is a Switch in SN=north. More than eight elements would run past
            // kClasses.
            model.classOf[oid] = kClasses[i / kSubnets.size()];
            model.parentOf[oid] = kSubnets[i % kSubnets.size()];
            addNE(oid, narrow(model.classOf[oid]), model.parentOf[oid]);
        }
    }

    void logIn()
    {
        for (const std::wstring& user : kUsers) {
            tokens[user] = login(user);
        }
        tokens[kAdmin] = admin();
    }

    bool chance(double probability) { return std::bernoulli_distribution(probability)(random); }

    template <class Items>
    auto& pick(Items& items)
    {
        // Returns a reference into the container, so a caller that erases the element must copy it
        // first. An empty container would mean a division by zero; callers test for that or keep
        // the maps filled.
        return *std::next(items.begin(), random() % items.size());
    }

    // Braces evaluate from left to right, so the class is drawn before the access and a seed keeps
    // giving the same sequence.
    Access anyAccess() { return {pick(kClasses), pick(kAccesses)}; }
    std::wstring newName() { return L"name" + std::to_wstring(++names); }
    static const DomainManagerImpl& domain() { return *DomainManagerSingleton::instance(); }

    void addGroup() { model.groups[createGroup(admin(), newName())]; }
    void addDeviceSet() { model.deviceSets[newDeviceSet(admin(), newName())]; }
    void addOperationSet() { model.operationSets[newOperationSet(admin(), newName())]; }

    void changeMember()
    {
        auto& [id, group] = pick(model.groups);
        const std::wstring& user = pick(kUsers);
        const bool add = !group.members.contains(user);
        (add ? addMembers : removeMembers)(admin(), id, {user});
        change(group.members, user, add);
    }

    /// Nobody may administer security through groups of both kinds.
    void changeSecurityMember()
    {
        auto& [id, members] = pick(model.securityGroups);
        const std::wstring& user = pick(kUsers);
        const bool add = !members.contains(user);
        // If alice is in one security group, adding her to the other must be refused, and the
        // model then stays as it is. The super user is not in kUsers, so that membership stays
        // fixed.
        const bool conflicts = add && std::ranges::any_of(model.securityGroups, [&](const auto& other) {
                                   return other.first != id && other.second.contains(user);
                               });
        ASSERT_EQ(refusalOf([&] { (add ? addMembers : removeMembers)(admin(), id, {user}); }).empty(), !conflicts)
            << narrow(user);
        if (!conflicts) {
            change(members, user, add);
        }
    }

    void changeRow()
    {
        auto& [id, group] = pick(model.groups);
        // With no rows there is nothing to revoke, so the call has to be a grant.
        const bool add = group.rows.empty() || chance(0.5);
        const std::string oid = add ? pick(model.classOf).first : pick(group.rows).first;
        // A copy, since change may erase the very element it was picked from.
        const Access access = add ? Access{model.classOf[oid], pick(kAccesses)} : pick(group.rows[oid]);
        (add ? grant : revoke)(admin(), id, request(access.first, oid, access.second));
        change(group.rows[oid], access, add);
        // A row without accesses must go, because the model takes the presence of a row as
        // knowledge of the object, and a later revocation picks from the accesses of a row.
        std::erase_if(group.rows, [](const auto& row) { return row.second.empty(); });
    }

    void changePolicy()
    {
        auto& [id, group] = pick(model.groups);
        // A group gets a new policy only when it has none left, so its policies concern one class
        // at a time. Adding A27 leaves two entries; revoking the managed right clears both.
        const bool add = group.policies.empty();
        const Access access = add ? anyAccess() : pick(group.policies);
        const auto operation = add ? &UserGroupManagerImpl::registerPolicy : &UserGroupManagerImpl::deregisterPolicy;
        (userGroups().*operation)(admin(), groupByID(id), policiesOn(access.first, {access.second}));
        change(group.policies, access, add);
    }

    void grantPair()
    {
        auto& [id, group] = pick(model.groups);
        // Chances are 50% for a plain device set, 25% for a subnet, 20% for all objects and 5% for
        // the default set.
        const ID devices = chance(0.5)   ? pick(model.deviceSets).first
                           : chance(0.5) ? pick(model.subnetSets).first
                           : chance(0.8) ? model.allObjects
                                         : model.defaultDevices;
        const ID operations = chance(0.9) ? pick(model.operationSets).first : model.defaultOperations;
        grantPair(id, group, devices, operations);
    }

    void grantPair(ID id, ReferenceModel::Group& group, ID devices, ID operations)
    {
        userGroups().addGroupAccess(admin(), id, {}, pairOfSets(devices, operations));
        group.pairs.emplace(devices, operations);
        // A pair brings sight of its device set. Every pair in the model thus has its device set
        // in visible, a rule that loseSight and forgetSet preserve.
        group.visible.insert(devices);
    }

    void grantBroadly()
    {
        auto& [id, group] = pick(model.groups);
        for (const ID devices : model.deviceSets | std::views::keys) {
            grantPair(id, group, devices, pick(model.operationSets).first);
        }
        const std::wstring& user = pick(kUsers);
        // Without a member, the broad grants would have no effect on any answer.
        if (!group.members.contains(user)) {
            addMembers(admin(), id, {user});
            group.members.insert(user);
        }
    }

    void revokePairOrSight()
    {
        auto& [id, group] = pick(model.groups);
        if (!group.pairs.empty() && chance(0.3)) {
            // Copied, as the erase below destroys the original. Taking a pair away leaves the
            // device set visible.
            const auto [devices, operations] = pick(group.pairs);
            userGroups().delGroupAccess(admin(), id, {}, pairOfSets(devices, operations));
            group.pairs.erase({devices, operations});
        } else if (!group.visible.empty()) {
            const ID devices = pick(group.visible);
            // Only the first field is given, the visible device sets. The service has to drop the
            // pairs on that set by itself, as loseSight does in the model.
            userGroups().delGroupAccess(admin(), id, {}, {ids({devices})});
            loseSight(group, devices);
        }
    }

    static void loseSight(ReferenceModel::Group& group, ID devices)
    {
        group.visible.erase(devices);
        std::erase_if(group.pairs, [&](const auto& pair) { return pair.first == devices; });
    }

    void changeDevice()
    {
        auto& [id, set] = pick(model.deviceSets);
        const std::string& oid = pick(model.classOf).first;
        const bool add = !set.items.contains(oid);
        const auto operation =
            add ? &DomainManagerImpl::addMembersOfDeviceSet : &DomainManagerImpl::delMembersOfDeviceSet;
        (domain().*operation)(admin(), id, texts({oid}));
        change(set.items, oid, add);
    }

    void changeOperation()
    {
        auto& [id, set] = pick(model.operationSets);
        const Access access = anyAccess();
        const bool add = !set.items.contains(access);
        const auto operation =
            add ? &DomainManagerImpl::addAccessOfOperationSet : &DomainManagerImpl::delAccessOfOperationSet;
        (domain().*operation)(admin(), id, ids({idOfAccess(access.first, access.second)}));
        change(set.items, access, add);
    }

    /// Sets nest one level deep, and the service must refuse anything else.
    void changeNesting(auto& sets, auto nest, auto unnest)
    {
        auto& [parentID, parent] = pick(sets);
        const auto& [subID, subSet] = pick(sets);
        const bool add = !parent.subSets.contains(subID);
        // With B inside A, adding C to B is refused because B is nested, and adding A to D because
        // A has a subset. B may still go into D as well.
        const bool isNested =
            std::ranges::any_of(sets, [&](const auto& set) { return set.second.subSets.contains(parentID); });
        const bool allowed = !add || (parentID != subID && !isNested && subSet.subSets.empty());
        ASSERT_EQ(refusalOf([&] { (domain().*(add ? nest : unnest))(admin(), parentID, ids({subID})); }).empty(),
                  allowed);
        if (allowed) {
            change(parent.subSets, subID, add);
        }
    }

    void nestDevices()
    {
        changeNesting(model.deviceSets, &DomainManagerImpl::addSOGToSOG, &DomainManagerImpl::delSOGFromSOG);
    }

    void nestOperations()
    {
        changeNesting(model.operationSets, &DomainManagerImpl::addOPGToOPG, &DomainManagerImpl::delOPGFromOPG);
    }

    // One routine serves device sets and operation sets, which relies on the two kinds not sharing
    // an ID: loseSight would otherwise drop a device set of the same number.
    void forgetSet(auto& sets, ID id)
    {
        sets.erase(id);
        for (auto& [parentID, parent] : sets) {
            parent.subSets.erase(id);
        }
        for (auto& [groupID, group] : model.groups) {
            loseSight(group, id);
            std::erase_if(group.pairs, [&](const auto& pair) { return pair.second == id; });
        }
    }

    // Chances are 40% for a device set, 36% for an operation set and 24% for a group. A new one
    // replaces what was deleted, so the maps keep their size and pick does not meet an empty one.
    void replaceSomething()
    {
        if (chance(0.4)) {
            const ID id = pick(model.deviceSets).first;
            domain().deleteDeviceSet(admin(), deviceSetRecord(L"", id));
            forgetSet(model.deviceSets, id);
            addDeviceSet();
        } else if (chance(0.6)) {
            const ID id = pick(model.operationSets).first;
            domain().deleteOperationSet(admin(), operationSetRecord(L"", SO_MO, id));
            forgetSet(model.operationSets, id);
            addOperationSet();
        } else {
            const auto [id, group] = pick(model.groups);
            removeMembers(admin(), id, {group.members.begin(), group.members.end()});
            userGroups().deleteUserGroup(admin(), groupByID(id));
            model.groups.erase(id);
            addGroup();
        }
    }

    void moveElement()
    {
        const std::string& oid = pick(model.classOf).first;
        model.parentOf[oid] = pick(kSubnets);
        ASSERT_EQ(inventory().move(oid, model.parentOf[oid]), 0);
    }

    void changeAnything()
    {
        using Self = RandomChanges;
        // Entries listed twice are drawn twice as often: changeRow has 2 chances in 17,
        // moveElement 1 in 17.
        static const std::vector changes{&Self::changeMember,      &Self::changeRow,           &Self::changeRow,
                                         &Self::changePolicy,      &Self::grantPair,           &Self::grantPair,
                                         &Self::revokePairOrSight, &Self::revokePairOrSight,   &Self::changeDevice,
                                         &Self::changeDevice,      &Self::changeOperation,     &Self::changeOperation,
                                         &Self::nestDevices,       &Self::nestOperations,      &Self::moveElement,
                                         &Self::replaceSomething,  &Self::changeSecurityMember};
        (this->*pick(changes))();
    }

    void compareInRestrictedMode()
    {
        ASSERT_EQ(DomainManagerSingleton::instance()->setSystemRestricted(1), 0);
        model.restricted = true;
        // A fatal failure in here returns from compareEveryAnswer only, so restricted mode is
        // still switched off below.
        compareEveryAnswer();
        ASSERT_EQ(DomainManagerSingleton::instance()->setSystemRestricted(0), 0);
        model.restricted = false;
    }

    /// Also on an object that does not exist, and on the security management.
    void compareEveryAnswer()
    {
        // Eight objects with five accesses each, five requests on the absent object and one for
        // the security management make 46 requests, or 184 answers for the four tokens.
        AccessInfoSeq requests;
        for (const auto& [oid, className] : model.classOf) {
            for (const std::wstring& access : kAccesses) {
                append(requests, request(className, oid, access));
            }
        }
        for (const std::wstring& access : kAccesses) {
            append(requests, request(kClasses.front(), "NE=absent", access));
        }
        append(requests, manageSecurity());
        for (const auto& [user, token] : tokens) {
            const CheckingResults results = own(AccessManagerSingleton::instance()->checkAccess(token, requests));
            for (CORBA::ULong i = 0; i < requests.length(); ++i) {
                const bool expected = model.may(user, requests[i].so.oid.in(),
                                                {requests[i].so.className.in(), requests[i].accessName.in()});
                ASSERT_EQ(results[i], expected)
                    << narrow(user) << ' ' << requests[i].so.oid.in() << ' ' << narrow(requests[i].accessName.in());
                ++answers[expected];
            }
        }
    }

    // The same seed repeats the same run as long as the number and order of draws stay the same; a
    // new draw anywhere shifts all later ones.
    std::mt19937 random{std::get<unsigned>(GetParam())};
    ReferenceModel model;
    std::map<std::wstring, SecurityToken> tokens;
    std::map<bool, int> answers;
    int names = 0;
};

TEST_P(RandomChanges, TheServiceAgreesWithTheModel)
{
    // A full run makes 400 plain comparisons, 10 restricted ones and 4 after restarts: 414 * 184 =
    // 76176 answers, so the rarer kind must number more than 3808. The ASSERT_NO_FATAL_FAILURE
    // wrappers are needed because a fatal failure in a called method returns from that method
    // alone.
    for (int step = 1; step <= 400; ++step) {
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(changeAnything());
        ASSERT_NO_FATAL_FAILURE(compareEveryAnswer());
        if (step % 40 == 0) {
            ASSERT_NO_FATAL_FAILURE(compareInRestrictedMode());
        }
        if (step % 100 == 0) {
            restart();
            logIn();
            ASSERT_NO_FATAL_FAILURE(compareEveryAnswer());
        }
    }
    // A run in which nearly everything is denied, or granted, would show little.
    EXPECT_GT(std::min(answers[true], answers[false]), (answers[true] + answers[false]) / 20);
}

std::string nameOf(const testing::TestParamInfo<RandomChanges::ParamType>& world)
{
    // Test names must be unique and made of letters and digits, as in Broad5. A Start value
    // missing from this map makes at throw.
    static const std::map<Start, std::string> names{
        {Start::Few, "Few"}, {Start::Overlapping, "Overlapping"}, {Start::Broad, "Broad"}};
    return names.at(std::get<Start>(world.param)) + std::to_string(std::get<unsigned>(world.param));
}

// Range leaves out its upper bound, so seeds 1 to 5 with three starts make 15 worlds.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomChanges,
                         testing::Combine(testing::Values(Start::Few, Start::Overlapping, Start::Broad),
                                          testing::Range(1u, 6u)),
                         nameOf);

} // namespace
} // namespace Nerbsm::Testing
