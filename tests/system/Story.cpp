/*
 * Sets up a small network with an operator and describes the life of the system as a list of
 * steps. Each step has a name, a gate, an effect and an operation that takes the caller's token,
 * and some name the refusal they expect. The operations look up ids and tokens when they run, not
 * when the list is built, since earlier steps create what later ones use. Thus the order of steps
 * and chapters matters. play() runs one step as the super user, whose session director() renews
 * when a step has ended it.
 */
#include "system/Story.h"

#include <future>

#include "access/AccessManagerImpl.h"
#include "domain/roles/SMTovinManagerImpl.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/audit/SMAuditObject.h"
#include "platform/crypto/NerbRSACipher.h"
#include "support/Accounts.h"
#include "support/Groups.h"
#include "support/Sessions.h"
#include "support/Sets.h"
#include "support/Topology.h"
#include "transfer/AutoWriteLog.h"
#include "transfer/TransferManager.h"

namespace Nerbsm::Testing {
namespace {

using enum Gate;
using enum Effect;
using By = const SecurityToken&;
using Steps = std::vector<Step>;

// The ACL steps add kOtherRange, turn it into kRange and delete that, so the name of the range
// tells which stage has been reached.
constexpr char kRange[] = "198.51.100.0/24";
constexpr char kOtherRange[] = "203.0.113.0/24";

const DomainManagerImpl& domain()
{
    return *DomainManagerSingleton::instance();
}

// Turns a result into an exception, so that operations which report by return value and those
// which throw can be judged alike by refusalOf(). The isServiceToken step shows the answer this
// yields, kFailureResult.
void done(bool succeeded)
{
    if (!succeeded) {
        throw CORBA::BAD_OPERATION();
    }
}

/// For an operation on a list, whose results are 0 for success.
void eachDone(const std::function<void(longSeq_out)>& operation)
{
    longSeq_var results;
    operation(results.out());
    // An empty list counts as failure, or an operation that did nothing would pass. {0, 0}
    // succeeds; {0, 5} and {} do not.
    done(results->length() > 0 && std::ranges::all_of(toVector(results.in()), std::logical_not()));
}

// The sequence type must be named by the caller, while the element type is deduced.
template <class Sequence, class Element>
Sequence only(const Element& element)
{
    return toSequence<Sequence>({element});
}

UserName alice()
{
    return userNamed(L"alice");
}

UserGroupName operators()
{
    return groupNamed(kOperators);
}

// NE=1 and NE=2 are the routers that the constructor adds. NE=1 is the default and lasts until the
// deleteNE step of topology().
SecurityObject router(const char* oid = "NE=1")
{
    return {SO_MO, kRouter, 0, oid};
}

AccessInfo reboot(const char* oid = "NE=1")
{
    return {router(oid), kReboot};
}

// The 1 is the same value that the deleteSubResWithType step passes when it deletes port "c".
SubResAccInfoSeq port(const char* name)
{
    return only<SubResAccInfoSeq>(SubResAccInfo{name, 1, kReboot});
}

CopySubResAccInfoSeq copiedPort(const char* name)
{
    return only<CopySubResAccInfoSeq>(CopySubResAccInfo{"NE=1", name, 0, 1});
}

// Encrypts with the server's public key, which is fetched on each call and so also fits after a
// restart.
PasswordString forServer(std::string_view password)
{
    std::string key;
    NerbRSACipher::getRSAPublicKey(key);
    return toSequence<PasswordString>(NerbRSACipher::encryptWithPubKey(password, key));
}

/// Any RSA key will do for a client that deciphers nothing.
PasswordString clientKey()
{
    PasswordString_var key;
    domain().getRSAPublicKey(key.out());
    return key.in();
}

// The password defaults to the one the NE user is created with. Steps that only need to identify
// the user can leave it out.
NEUser neUser(const char* oid, std::string_view password = kNEPassword)
{
    return {0, router(oid), "Local", L"root", forServer(password), L""};
}

// The ids of sets come from the cache: a statement would count towards an injected fault.

std::int32_t deviceSet(const char* name)
{
    // Starting from 0 gives the id a defined value if the lookup sets none.
    std::int32_t id = 0;
    DevOprSetManagerSingleton::instance()->getDevSetIDByName(name, id);
    return id;
}

// Searches the cached sets by name and gives 0 when there is none. As the id exists only once the
// creating step has been played, this has to be called inside a step.
std::int32_t operationSet(const wchar_t* name)
{
    std::vector<SMOperationSetBasicInfo> sets;
    DevOprSetManagerSingleton::instance()->getAllOprSetInfo(sets);
    const auto set = std::ranges::find(sets, name, &SMOperationSetBasicInfo::Name);
    return set == sets.end() ? 0 : set->ID;
}

// North and Upkeep are the names that the modify steps of sets() give to the sets created as Nord
// and Repair, so this pair can be formed only after them.
DevOprAccStruct grantedSets()
{
    return pairOfSets(deviceSet("North"), operationSet(L"Upkeep"));
}

// Creates alice and bob, on whom later chapters rely, and takes their passwords through a chain:
// alice's second password must be set by forceChangePassword before she can log in with it and
// change it to the third.
Steps accounts()
{
    // Makes a step from any operation with the signature of modifyUserInfo. The inner lambda
    // captures by copy, since it outlives this function.
    const auto modify = [](auto operation, const wchar_t* fullName) {
        return [=](By by) {
            // The account is read when the step runs, and only the full name is listed as changed.
            UserAccount account = accountOf(L"alice");
            account.fullName = fullName;
            (users().*operation)(by, account, ids({UserAttribute::kFullName}));
        };
    };
    return {
        {"createUser", Right, Atomic, [](By by) { createUser(by, L"alice"); }},
        {"createUser bob", Right, None, [](By by) { createUser(by, L"bob"); }},
        {"modifyUserInfo", Right, Atomic, modify(&UserManagerImpl::modifyUserInfo, L"Alice")},
        {"modifyUserInfoFrom4A", Right, Atomic, modify(&UserManagerImpl::modifyUserInfoFrom4A, L"Alice A.")},
        {"setUserDesc", Right, Atomic, [](By by) { users().setUserDesc(by, alice(), L"Night shift"); }},
        {"setPwdValidDays", Right, Atomic, [](By by) { users().setPwdValidDays(by, alice(), 30); }},
        {"setUserInactivePolicy", Right, Atomic, [](By by) { users().setUserInactivePolicy(by, alice(), true, 20); }},
        {"setUserValidLoginDurations", Right, Atomic,
         [](By by) { users().setUserValidLoginDurations(by, alice(), storedAccount(kAdmin).loginDurations, true); }},
        {"changePassword", Token, Atomic,
         [](By by) { users().changePassword(by, userNamed(kAdmin), sent(kWrongPassword), sent(kSecondPassword)); },
         "SM_WRONG_PASSWORD"},
        {"modifyPassword", Token, Atomic,
         [](By by) {
             bool changed = false;
             // The old password is wrong on purpose. A success would change the administrator's
             // password, and director() could no longer log in.
             users().modifyPassword(by, "", userNamed(kAdmin), sent(kWrongPassword), sent(kSecondPassword), changed,
                                    SecuritySession_var().out());
         },
         "SM_WRONG_PASSWORD"},
        {"forceChangePassword", Trusted, Atomic,
         [](By) { users().forceChangePassword(alice(), sent(kSecondPassword), sent(kPassword)); }},
        {"changePassword of one's own", Trusted, Atomic,
         [](By) {
             // The step opens alice's session itself, because a user changing her own password
             // needs her own token rather than the director's.
             users().changePassword(login(L"alice", kSecondPassword), alice(), sent(kSecondPassword),
                                    sent(kThirdPassword));
         }},
        {"resetPassword", Right, Atomic,
         [](By by) { users().resetPassword(by, userNamed(L"bob"), sent(kSecondPassword), true); }},
        {"resetPasswordFrom4A", Right, Atomic,
         [](By by) { users().resetPasswordFrom4A(by, userNamed(L"bob"), sent(kThirdPassword), false); }},
        {"resetPasswordTMF", Right, Atomic,
         [](By by) { users().resetPasswordTMF(by, userNamed(L"bob"), PasswordString_var().out(), false); }},
        {"batchModifyUserInfo", Right, Atomic,
         [](By by) {
             // Two changes at once for both users: the new password travels encrypted in its own
             // field, the inactive time as text.
             const auto values = toSequence<UserParaStrcSeq>(
                 {UserParaStrc{"newPwd", "", forServer(kBatchPassword)}, {"inactiveTime", "30", {}}});
             eachDone([&](longSeq_out results) {
                 users().batchModifyUserInfo(by, toSequence<UserNameSeq>({alice(), userNamed(L"bob")}), values,
                                             results);
             });
         }},
        {"setPwdStatus", Right, Atomic,
         [](By by) { users().setPwdStatus(by, userNamed(L"bob"), PWDSTATUS_CANNOTCHANGE); }},
        {"setAccountValidity", Right, Atomic, [](By by) { users().setAccountValidity(by, userNamed(L"bob"), false); }},
        {"enableAdminAccount", Right, None,
         [](By by) {
             std::uint64_t ignored = 0;
             // Refused even for the super user, as the expected answer says, so it makes no
             // difference that the password is wrong too.
             users().enableAdminAccount(by, sent(kWrongPassword), ignored, ignored);
         },
         "SM_EXCEED_RIGHT"},
        {"isOtherModifyAdmin_User", Trusted, None,
         [](By by) { done(!UserManagerImpl::isOtherModifyAdmin_User(by, userNamed(kAdmin))); }},
        {"getAccountInfo", Right, None,
         [](By by) {
             bool ignored = false;
             users().getAccountInfo(by, alice(), true, ignored, UserAccount_var().out());
         }},
        {"getLdapUserPassword", Right, None,
         [](By by) { users().getLdapUserPassword(by, alice(), PasswordString_var().out()); }},
        {"loadAllUsers", Token, None, [](By by) { users().loadAllUsers(by, true, UserAccountSeq_var().out()); }},
        {"loadAllUsersForProduct", Token, None,
         [](By by) { users().loadAllUsersForProduct(by, true, UserAccountSeq_var().out()); }},
        {"loadAllUsersStatus", Token, None,
         [](By by) { users().loadAllUsersStatus(by, L"", UserAccountSeq_var().out()); }},
        {"isInAdminORSMManagersGroup", Token, None, [](By by) { users().isInAdminORSMManagersGroup(by); }},
    };
}

// Needs alice and bob from accounts(). The group made as Day shift becomes Night shift, and Spare
// exists to be joined, left and finally deleted in bulk.
Steps groups()
{
    return {
        {"createUserGroup", Right, Atomic, [](By by) { createGroup(by, L"Day shift"); }},
        {"createUserGroup spare", Right, None, [](By by) { createGroup(by, L"Spare"); }},
        {"setUserGroupInfo", Right, Atomic,
         [](By by) {
             // The id picks the group to change, and is looked up under the old name; the name in
             // the record is the new one.
             const UserGroupInfo info{{L"Night shift", idOfGroup(L"Day shift"), NORMAL_GROUP, L"Renamed"}, 5};
             using Groups = UserGroupManagerImpl;
             // The listed attributes say which fields of the record are meant to change.
             userGroups().setUserGroupInfo(by, info, ids({Groups::kName, Groups::kDescription, Groups::kMaxSession}));
         }},
        {"allocateUsers, adding", Right, Atomic,
         [](By by) {
             // The operator is added here so that the next step has a member to remove; alice and
             // bob stay.
             addMembers(by, idOfGroup(L"Night shift"), {L"alice", L"bob", kOperator});
         }},
        {"allocateUsers, removing", Right, Atomic,
         [](By by) { removeMembers(by, idOfGroup(L"Night shift"), {kOperator}); }},
        {"allocateGroups, joining", Right, Atomic,
         [](By by) {
             // Alice stays in the operators' group, and Spare is joined only to be left in the
             // next step.
             joinGroups(by, L"alice", {kOperators, L"Spare"});
         }},
        {"allocateGroups, leaving", Right, Atomic, [](By by) { leaveGroups(by, L"alice", {L"Spare"}); }},
        {"getAllUserGroups", Right, None, [](By by) { own(users().getAllUserGroups(by, alice())); }},
        {"getUserGroupsBy", Right, None, [](By by) { own(userGroups().getUserGroupsBy(by, {}, {}, {})); }},
        {"loadAllUserGroups", Token, None,
         [](By by) { userGroups().loadAllUserGroups(by, UserGroupNameSeq_var().out()); }},
        {"getUserGroup", Right, None,
         [](By by) { userGroups().getUserGroup(by, kOperators, UserGroupName_var().out()); }},
        {"getAllRemoteGroups", Right, None,
         [](By by) { userGroups().getAllRemoteGroups(by, UserGroupNameSeq_var().out(), UserGroupNameSeq_var().out()); },
         "SM_SEARCH_ERROR"},
    };
}

// Builds the sets that the grants use. The inner sets are nested and taken out again, and the
// renamed outer ones, North and Upkeep, remain until deletions().
Steps sets()
{
    return {
        {"createDeviceSet", Right, Atomic, [](By by) { domain().createDeviceSet(by, deviceSetRecord(L"Nord")); }},
        {"createDeviceSet inner", Right, None, [](By by) { domain().createDeviceSet(by, deviceSetRecord(L"Inner")); }},
        {"modifyDeviceSetInfo", Right, Atomic,
         [](By by) { domain().modifyDeviceSetInfo(by, deviceSet("Nord"), L"North", L"Renamed"); }},
        {"addMembersOfDeviceSet", Right, Atomic,
         [](By by) {
             // Both NEs go in, and the next step takes NE=1 out, so North ends up holding NE=2.
             domain().addMembersOfDeviceSet(by, deviceSet("North"), texts({"NE=1", "NE=2"}));
         }},
        {"delMembersOfDeviceSet", Right, Atomic,
         [](By by) { domain().delMembersOfDeviceSet(by, deviceSet("North"), texts({"NE=1"})); }},
        {"addSOGToSOG", Right, Atomic,
         [](By by) { domain().addSOGToSOG(by, deviceSet("North"), ids({deviceSet("Inner")})); }},
        {"getAllDeviceSetAllInfos", Token, None,
         [](By by) { domain().getAllDeviceSetAllInfos(by, DeviceSetAllInfoSeq_var().out()); }},
        {"getDeviceSetByCondition", Token, None,
         [](By by) { domain().getDeviceSetByCondition(by, 0, "1", DeviceSetAllInfoExSeq_var().out()); }},
        {"delSOGFromSOG", Right, Atomic,
         [](By by) { domain().delSOGFromSOG(by, deviceSet("North"), ids({deviceSet("Inner")})); }},
        {"createOperationSet", Right, Atomic,
         [](By by) { domain().createOperationSet(by, operationSetRecord(L"Repair")); }},
        {"bulkCreateOperationSet", Right, Atomic,
         [](By by) {
             // Unlike the sets created singly, this one gets an access with its creation, so Inner
             // is not empty when it is nested in Upkeep.
             auto records = only<OperationSetAllInfoSeq>(
                 OperationSetAllInfo{0, kMOSeries, SO_MO, L"Inner", L"", ids({idOfAccess(kRouter, kReboot)})});
             eachDone([&](longSeq_out results) { domain().bulkCreateOperationSet(by, records, results); });
         }},
        {"modifyOperationSetInfo", Right, Atomic,
         [](By by) { domain().modifyOperationSetInfo(by, operationSet(L"Repair"), L"Upkeep", L"Renamed"); }},
        {"addAccessOfOperationSet", Right, Atomic,
         [](By by) {
             // Both accesses go in, and the next step removes the reboot, which leaves Upkeep with
             // kConfigure.
             domain().addAccessOfOperationSet(by, operationSet(L"Upkeep"),
                                              ids({idOfAccess(kRouter, kReboot), idOfAccess(kRouter, kConfigure)}));
         }},
        {"delAccessOfOperationSet", Right, Atomic,
         [](By by) {
             domain().delAccessOfOperationSet(by, operationSet(L"Upkeep"), ids({idOfAccess(kRouter, kReboot)}));
         }},
        {"addOPGToOPG", Right, Atomic,
         [](By by) { domain().addOPGToOPG(by, operationSet(L"Upkeep"), ids({operationSet(L"Inner")})); }},
        {"delOPGFromOPG", Right, Atomic,
         [](By by) { domain().delOPGFromOPG(by, operationSet(L"Upkeep"), ids({operationSet(L"Inner")})); }},
    };
}

// Mostly pairs of giving and taking, so that a step that takes finds what the one before has
// given. The ports show the progress of the sub-resource steps: "a" to the group, "b" copied, "c"
// to alice, "d" copied, "e" by the caller. Then "a" is transformed into "f", "b" and "c" are
// deleted, and checkSubResAccess at the end must find "f".
Steps grants()
{
    const auto grantByName = [](bool granting) {
        return [=](By by) {
            // One record serves both directions, and the flag in it decides whether the right is
            // granted or revoked.
            const AuthInfo change{reboot("NE=2"), {}, GRANT_OBJ_OP, granting};
            // The changes form a list of lists, with one inner list here for the one group named
            // before it.
            userGroups().grantAccess(by, only<UserGroupNameSeq>(operators()),
                                     only<AuthInfoSeqSeq>(only<AuthInfoSeq>(change)));
        };
    };
    // Passes access records, a pair of sets and policies in a single call, so one step covers the
    // three kinds of right.
    const auto changeAll = [](auto operation) {
        return [=](By by) {
            (userGroups().*operation)(by, idOfGroup(kOperators), recordsFor({reboot()}), grantedSets(),
                                      policiesOn(kRouter, {kConfigure}));
        };
    };
    // The path of the grant operations, for a caller that writes the audit record itself.
    const auto modifyAccess = [](bool adding) {
        return [=](By by) {
            // The audit object belongs to this scope and has to exist before the call, which fills
            // in its result.
            SMAuditObject audit(by, L"grantAccess", Nerbaudit::Minor);
            UserGroupManagerImpl::modifyGroupAccess(by, idOfGroup(kOperators), {}, grantedSets(), adding, audit);
            // The outcome is read from the audit record, so a failure noted there becomes an
            // exception like others.
            done(audit.getResult() == AuditResult::Success);
        };
    };
    // A function rather than a reference, so the manager is looked up when a step runs and not
    // when the list is built. As a plain pointer it can be captured by copy.
    AccessManagerImpl& (*const access)() = []() -> AccessManagerImpl& { return *AccessManagerSingleton::instance(); };
    return {
        {"addAllGroupAccess", Right, Stepwise, changeAll(&UserGroupManagerImpl::addAllGroupAccess)},
        {"delAllGroupAccess", Right, Stepwise, changeAll(&UserGroupManagerImpl::delAllGroupAccess)},
        {"grantAccess, granting", Right, Atomic, grantByName(true)},
        {"grantAccess, revoking", Right, Atomic, grantByName(false)},
        {"registerPolicy", Right, Atomic,
         [](By by) { userGroups().registerPolicy(by, operators(), policiesOn(kRouter, {kReboot})); }},
        {"deregisterPolicy", Right, Atomic,
         [](By by) {
             userGroups().deregisterPolicy(by, operators(), policiesOn(kRouter, {kReboot, L"MANAGED_RIGHT"}));
         }},
        {"addGroupAccess of objects", Right, Atomic,
         [](By by) {
             // Gives the reboot on both NEs. The matching step takes back only the one on NE=2, so
             // NE=1 keeps its record.
             userGroups().addGroupAccess(by, idOfGroup(kOperators), recordsFor({reboot(), reboot("NE=2")}), {});
         }},
        {"addGroupAccess of sets", Right, Atomic,
         [](By by) { userGroups().addGroupAccess(by, idOfGroup(kOperators), {}, grantedSets()); }},
        {"delGroupAccess of objects", Right, Atomic, [](By by) { revoke(by, idOfGroup(kOperators), reboot("NE=2")); }},
        {"delGroupAccess of sets", Right, Atomic,
         [](By by) { userGroups().delGroupAccess(by, idOfGroup(kOperators), {}, grantedSets()); }},
        {"modifyGroupAccess, adding", Right, Atomic, modifyAccess(true)},
        {"modifyGroupAccess, removing", Right, Atomic, modifyAccess(false)},
        {"addGroupAccess to be deleted", Right, None,
         [](By by) {
             // Leaves Night shift with an access record and a pair of sets, so that the later
             // deletion of the sets and of the group meets rights that still refer to them.
             userGroups().addGroupAccess(by, idOfGroup(L"Night shift"), recordsFor({reboot()}), grantedSets());
         }},
        {"allocateGroupSubResAccess", Right, Atomic,
         [](By by) { userGroups().allocateGroupSubResAccess(by, operators(), "NE=1", port("a"), {}); }},
        {"copyGroupSubResAccess", Right, Atomic,
         [](By by) { userGroups().copyGroupSubResAccess(by, operators(), copiedPort("b")); }},
        {"allocateUserSubResAccess", Right, Atomic,
         [](By by) { users().allocateUserSubResAccess(by, alice(), "NE=1", port("c"), {}); }},
        {"copySubResAccess", Veiled, Atomic, [](By by) { users().copySubResAccess(by, alice(), copiedPort("d")); }},
        {"addSubResAccBySelf", Token, Atomic, [](By by) { domain().addSubResAccBySelf(by, "NE=1", port("e")); }},
        {"transformSubResAcc", Trusted, Atomic,
         [](By) { domain().transformSubResAcc("NE=1", port("a")[0], port("f")[0]); }},
        {"deleteSubRes", Trusted, Atomic, [](By) { domain().deleteSubRes("NE=1", texts({"b"})); }},
        {"deleteSubResWithType", Trusted, Atomic,
         [](By) { domain().deleteSubResWithType("NE=1", texts({"c"}), ids({1})); }},
        {"queryGroupSubRes", Veiled, None,
         [](By by) { userGroups().queryGroupSubRes(by, operators(), "NE=1", 0, Nerbcommon::StringSeq_var().out()); }},
        {"queryUserSubRes", Veiled, None,
         [](By by) { users().queryUserSubRes(by, alice(), "NE=1", 0, Nerbcommon::StringSeq_var().out()); }},
        {"getDevOprAccByGroup", Token, None,
         [](By by) { userGroups().getDevOprAccByGroup(by, idOfGroup(kOperators), DevOprAccStruct_var().out()); }},
        {"getAccessBySO", Right, None, [](By by) { own(domain().getAccessBySO(by, only<SOSeq>(router()))); }},
        {"getAccessAndGroupRel", Token, None,
         [](By by) { domain().getAccessAndGroupRel(by, AuthInfoSeq_var().out()); }},
        {"checkAccess", Right, None, [](By by) { done(may(by, reboot())); }},
        {"checkCombinedAccess", Right, None,
         [=](By by) { done(access().checkCombinedAccess(by, only<AccessInfoSeq>(reboot()))); }},
        {"checkSubResAccess", Right, None,
         [=](By by) { done(own(access().checkSubResAccess(by, "NE=1", kRouter, port("f")))[0] == 1); }},
    };
}

// Changes policies and ACLs and reads configuration. The ACL steps form one chain and must keep
// their order: add, give to alice, modify, delete.
Steps administration()
{
    return {
        {"setSecurityPolicy", Right, Atomic,
         [](By by) {
             // Two policies of different types in one call, so the step involves more than one
             // row.
             domain().setSecurityPolicy(
                 by, toSequence<PolicyPairSeq>(
                         {PolicyPair{PASSWORD_POLICY, "PwdExpireTipDays", 9}, {ACCOUNT_POLICY, "AutoUnlockTime", 40}}));
         }},
        {"addSysACL", Right, Atomic,
         [](By by) {
             domain().addSysACL(by, {0, ACL_ADDRESS, kOtherRange, L""});
         }},
        {"setUserACLs", Right, Atomic, [](By by) { users().setUserACLs(by, alice(), texts({kOtherRange})); }},
        {"modifySysACL", Right, Atomic,
         [](By by) {
             // The first range picks the entry to change and the record holds what it becomes.
             // Alice was given the old range just before, so the change happens to an entry in
             // use.
             domain().modifySysACL(by, kOtherRange, {0, ACL_ADDRESS, kRange, L"Moved"});
         }},
        {"deleteSysACLs", Right, Atomic, [](By by) { domain().deleteSysACLs(by, texts({kRange})); }},
        {"getSecurityPolicy", Token, None, [](By by) { domain().getSecurityPolicy(by, PolicyPairSeq_var().out()); }},
        {"getDefUserandGroup", Token, None,
         [](By by) { domain().getDefUserandGroup(by, defUserandGroup_var().out()); }},
        {"getSMConf", Trusted, None, [](By by) { domain().getSMConf(by, Nerbcommon::ParamList_var().out()); }},
        {"getAuthConf", Token, None, [](By by) { domain().getAuthConf(by, confOF3ASeq_var().out()); }},
        {"reLoad3AConf", Right, None, [](By by) { domain().reLoad3AConf(by); }, "SM_EXCEED_RIGHT"},
        {"refreshAllImportData", Token, Atomic, [](By by) { done(domain().refreshAllImportData(by)); }},
        {"query", Token, None, [](By by) { own(staticTypes().query(by, classNamed(kRouter))); }},
        {"getSecurityObjectsNew", Token, None,
         [](By by) {
             std::int64_t iterator = 0;
             domain().getSecurityObjectsNew(by, only<SOSeq>(router("")), {}, iterator);
         }},
        {"getManagedSO_MDP", Token, None,
         [](By by) {
             std::int32_t stamp = 0;
             std::uint64_t iterator = 0;
             domain().getManagedSO_MDP(by, stamp, iterator);
         }},
        {"getAllMOs", Token, None, [](By by) { domain().getAllMOs(by, SecurityOjbectRelSeq_var().out()); }},
        {"getSOByCondition", Token, None, [](By by) { domain().getSOByCondition(by, 0, "1", SOSeq_var().out()); }},
    };
}

// Creates the NE user on NE=1 several times, because each way of deleting it needs one to delete:
// singly, all of an NE, all under an NE. The last one is left for the deleteNE step in topology().
Steps neUsers()
{
    const auto create = [](const char* oid) {
        return [=](By by) { domain().createNEUser(by, only<NEUserSeq>(neUser(oid))); };
    };
    // The first list is bound and the second unbound, as the unbinding step shows by swapping
    // them. Used twice, so that deleteNEUser meets a user who is bound again.
    const auto bind = [](By by) { users().allocateNEUser(by, alice(), only<NEUserSeq>(neUser("NE=1")), {}); };
    return {
        {"createNEUser", Right, Atomic, create("NE=1")},
        {"allocateNEUser, binding", Right, Atomic, bind},
        {"changeNEUserPassword", Right, Atomic,
         [](By by) {
             // The record says which NE user is meant; the new password is handed over again as an
             // argument of its own.
             domain().changeNEUserPassword(by, neUser("NE=1", kNewNEPassword), L"NE=1", forServer(kNewNEPassword),
                                           false);
         }},
        {"queryNEUser", Right, None, [](By by) { own(domain().queryNEUser(by)); }},
        {"searchNEUser", Right, None,
         [](By by) { own(domain().searchNEUser(by, userID(L"alice"), texts({"NE=1"}), clientKey())); }},
        {"getNEUserInfo", Right, None, [](By by) { own(users().getNEUserInfo(by, alice(), {})); }},
        {"queryNEUserType", Token, None, [](By by) { own(domain().queryNEUserType(by)); }},
        {"queryNEUserPolicy", Token, None,
         [](By by) {
             bool ignored = false;
             domain().queryNEUserPolicy(by, ignored, ignored);
         }},
        {"allocateNEUser, unbinding", Right, Atomic,
         [](By by) { users().allocateNEUser(by, alice(), {}, only<NEUserSeq>(neUser("NE=1"))); }},
        {"allocateNEUser again", Right, None, bind},
        {"deleteNEUser", Right, Atomic, [](By by) { domain().deleteNEUser(by, only<NEUserSeq>(neUser("NE=1"))); }},
        {"createNEUser again", Right, None, create("NE=1")},
        {"deleteAllNEUserOfNE", Token, Atomic, [](By by) { domain().deleteAllNEUserOfNE(by, router()); }},
        {"createNEUser once more", Right, None, create("NE=1")},
        {"deleteAllNEUserUnderNEEx", Token, Atomic, [](By by) { domain().deleteAllNEUserUnderNEEx(by, router()); }},
        {"createNEUser to be deleted with its NE", Right, None, create("NE=1")},
    };
}

// Follows a role and a group through the agent's interface, from creation to deletion. The group
// is created as Agent, renamed to Agents and addressed by that name afterwards.
Steps roles()
{
    // The agent answers with a result, never with an exception.
    const auto call = [](auto operation) {
        // Fetches the agent when the step runs and turns any result other than success into an
        // exception, so that these steps are judged like the others.
        return [=](By by) { done(operation(*SMTovinManagerImpl::instance(), by) == SMTovinManagerImpl::kSuccess); };
    };
    using Agent = const SMTovinManagerImpl&;
    // An area is the id of a device set written as text. It is computed on each use, because North
    // does not exist yet when the list is built.
    const auto area = [] { return std::to_string(deviceSet("North")); };
    return {
        {"setRole", Right, Stepwise, call([](Agent agent, By by) {
             // The numbers 11, 7 and 1 occur in the first row that the Story constructor puts into
             // tbl_CmdInfo, (7, 1, 11, 1).
             return agent.setRole(by, "duty", only<OperationIdSeq>(OperationRightID{11, 7, 1}));
         })},
        {"createGroup", Right, Atomic,
         call([](Agent agent, By by) { return agent.createGroup(by, groupNamed(L"Agent")); })},
        {"setGroup", Right, Atomic,
         call([](Agent agent, By by) { return agent.setGroup(by, "Agent", groupNamed(L"Agents")); })},
        {"setGroupAccessRight", Right, Stepwise, call([=](Agent agent, By by) {
             // The widened text is a temporary that lives until the end of the whole call, which
             // is as long as the pointer into it is needed here.
             return agent.setGroupAccessRight(
                 by, "Agents", only<AccessRightSeq>(AccessRight{widen(area()).c_str(), L"", texts({"duty"})}));
         })},
        {"getRole", Right, None,
         call([](Agent agent, By by) { return agent.getRole(by, "duty", OperationIdSeq_var().out()); })},
        {"getAllRoleName", Right, None,
         call([](Agent agent, By by) { return agent.getAllRoleName(by, 0, stringSeq_var().out()); })},
        {"getAllOperationRights", Right, None,
         call([](Agent agent, By by) { return agent.getAllOperationRights(by, OperationRightSeq_var().out()); })},
        {"getAllAreas", Right, None,
         call([](Agent agent, By by) { return agent.getAllAreas(by, AreaSeq_var().out()); })},
        {"getGroup", Right, None,
         call([](Agent agent, By by) { return agent.getGroup(by, "Agents", UserGroupName_var().out()); })},
        {"getAllGroupInfos", Token, None,
         call([](Agent agent, By by) { return agent.getAllGroupInfos(by, UserGroupNameSeq_var().out()); })},
        {"getGroupAccessRight", Token, None,
         call([](Agent agent, By by) { return agent.getGroupAccessRight(by, "Agents", AccessRightSeq_var().out()); })},
        {"getAreaGroupAccessRight", Right, None, call([=](Agent agent, By by) {
             return agent.getAreaGroupAccessRight(by, area().c_str(), AreaAccessRightSeq_var().out());
         })},
        {"deleteRole", Right, Stepwise, call([](Agent agent, By by) { return agent.deleteRole(by, "duty"); })},
        {"deleteGroup", Right, Atomic, call([](Agent agent, By by) { return agent.deleteGroup(by, "Agents"); })},
    };
}

/// The operator's session at another terminal, which is opened when there is none.
std::int32_t secondSession()
{
    // A terminal of its own tells this session from others that the operator may have open.
    constexpr char kSecondTerminal[] = "192.0.2.2";
    const LoginSessionsSeq open = own(sessions().getSessionByRemoteIP(kSecondTerminal));
    // An open session is reused, so running the step again, for instance for refused callers, does
    // not pile up sessions. After logoutOtherBySessionid has ended it, the next call logs in anew.
    const std::int32_t id =
        open.length() > 0 ? open[0].sessionID : sessionID(login(kOperator, kPassword, kSecondTerminal));
    // Waits for what the login leaves to be done before the caller goes on to its own operation.
    settle();
    return id;
}

// The failed login of the operator comes before releaseLocker, which has to succeed before the
// proper login. The steps that end the caller's own session stand last; after each of them
// director() logs in again.
Steps sessionSteps()
{
    return {
        {"login, refused", Trusted, None, [](By) { login(kOperator, kWrongPassword); }, "SM_LOGIN_FAILURE"},
        {"releaseLocker", Right, None,
         [](By by) {
             eachDone([&](longSeq_out results) {
                 // Names the operator whose login the step before had refused.
                 sessions().releaseLocker(by, only<UserNameSeq>(userNamed(kOperator)), results);
             });
         }},
        {"login", Trusted, None, [](By) { secondSession(); }},
        {"logoutOtherBySessionid", Right, Atomic,
         [](By by) { sessions().logoutOtherBySessionid(by, secondSession()); }},
        {"checkToken", Token, None, [](By by) { sessions().checkToken(by); }},
        {"getSession", Token, None, [](By by) { own(sessions().getSession(by)); }},
        {"getSessionMRB", Token, None, [](By by) { own(sessions().getSessionMRB(by)); }},
        {"activeSession", Token, None, [](By by) { own(sessions().activeSession(by, kTerminal)); }},
        {"getViewLoginInfo", Token, None,
         [](By by) {
             std::int16_t state = 0;
             std::int32_t ignored = 0;
             SystemMode mode{};
             bool restricted = false;
             sessions().getViewLoginInfo(by, UserAccount_var().out(), SecuritySession_var().out(), state, ignored, mode,
                                         restricted, ignored);
         }},
        {"getKey", Token, None, [](By by) { sessions().getKey(by, CORBA::String_var().out()); }},
        {"getLMTOneTimeKey", Token, None,
         [](By by) {
             // The client's key goes in and three encrypted values come out, which are released
             // unread.
             sessions().getLMTOneTimeKey(by, clientKey(), PasswordString_var().out(), PasswordString_var().out(),
                                         PasswordString_var().out());
         }},
        {"getAllLoginSessions", Right, None,
         [](By by) { own(sessions().getAllLoginSessions(by, Nerbcommon::StringSeq_var().out())); }},
        {"getUserLoginSessions", Right, None,
         [](By by) { own(sessions().getUserLoginSessions(by, userNamed(kAdmin))); }},
        {"getLoginRec", Token, None, [](By by) { own(sessions().getLoginRec(by)); }},
        {"sendMsg", Token, None,
         [](By by) {
             sessions().sendMsg(by, {{}, L"Hello"});
         }},
        {"getUnloadModule", Token, None, [](By by) { own(sessions().getUnloadModule(by)); }},
        {"unlockTerminal", Token, None,
         [](By by) { sessions().unlockTerminal(by, userNamed(kAdmin), sent(kAdminPassword)); }},
        {"getSystemMode", Token, None, [](By by) { sessions().getSystemMode(by); }},
        {"getSessionMode", Token, None, [](By by) { sessions().getSessionMode(by); }},
        {"setSystemMode", Right, None, [](By by) { sessions().setSystemMode(by, SINGLE_USER_MODE, 3600); }},
        {"cancelSettingMode", Token, None, [](By by) { sessions().cancelSettingMode(by); }},
        {"cancelSettingMode_nolock", Token, None,
         [](By by) {
             // This variant leaves the locking to its caller, so the guard must be held during the
             // call.
             const WriteGuard guard(SessionMutex);
             // The step before has already cancelled the change of mode, hence the expectation
             // that nothing is pending.
             done(sessions().cancelSettingMode_nolock(by) == SessionManagerImpl::CancelResult::NothingPending);
         }},
        {"isServiceToken", Right, None, [](By by) { done(sessions().isServiceToken(by)); }, kFailureResult},
        {"assignedLogout", Owner, None, [](By by) { sessions().assignedLogout(by); }},
        {"neLogout", Owner, None, [](By by) { sessions().neLogout(by); }},
        {"logout", Owner, None, [](By by) { logout(by); }},
    };
}

// The changes of the network arrive through the inventory rather than with a caller's token. SN=2
// is created, receives NE=3 and loses it again by the move, so it is empty when deleted. Deleting
// NE=1 also meets the NE user left over from neUsers().
Steps topology()
{
    const auto changeObjects = [](auto operation) {
        return [=](By by) {
            // Both steps build the same object, so deleteSO removes exactly what createSO has
            // added.
            const SecurityObject report{SO_APP, L"Reports", 0, "Weekly"};
            // Two things are checked: the return value of the call must be 0, and so must the
            // result for the object.
            eachDone([&](longSeq_out results) { done((domain().*operation)(by, only<SOSeq>(report), results) == 0); });
        };
    };
    return {
        {"createSO", Token, Atomic, changeObjects(&DomainManagerImpl::createSO)},
        {"deleteSO", Token, Atomic, changeObjects(&DomainManagerImpl::deleteSO)},
        {"createSubnet", Trusted, Followed, [](By) { done(inventory().create(subnetNode("SN=2"), "olga") == 0); }},
        {"createNE", Trusted, Followed,
         [](By) { done(inventory().create(neNode("NE=3", "7_1", "SN=2"), "olga") == 0); }},
        {"modifySubnetSeq", Trusted, Followed, [](By) { done(inventory().setLabel("SN=2", "South") == 0); }},
        {"moveNE", Trusted, Followed, [](By) { done(inventory().move("NE=3", "SN=1") == 0); }},
        {"modifyNEAttrSeq", Trusted, Followed, [](By) { done(inventory().setClass("NE=1", "7_2") == 0); }},
        {"deleteNE", Trusted, Followed, [](By) { done(inventory().remove("NE=1") == 0); }},
        {"deleteSubnet", Trusted, Followed, [](By) { done(inventory().remove("SN=2") == 0); }},
    };
}

// Runs after exporting(), so the exported data still contains what disappears here. North and
// Upkeep are deleted while Night shift holds rights through them, and the users go before their
// group.
Steps deletions()
{
    return {
        {"deleteDeviceSet", Right, Atomic,
         [](By by) { domain().deleteDeviceSet(by, deviceSetRecord(L"North", deviceSet("North"))); }},
        {"deleteDeviceSetBulk", Right, Atomic,
         [](By by) {
             eachDone([&](longSeq_out results) {
                 // The record needs the id as well as the name, and the id is looked up when the
                 // step runs.
                 domain().deleteDeviceSetBulk(by, only<DeviceSetSeq>(deviceSetRecord(L"Inner", deviceSet("Inner"))),
                                              results);
             });
         }},
        {"deleteOperationSet", Right, Atomic,
         [](By by) { domain().deleteOperationSet(by, operationSetRecord(L"Upkeep", SO_MO, operationSet(L"Upkeep"))); }},
        {"deleteOperationSetBulk", Right, Atomic,
         [](By by) {
             // Built before the call, so that the lambda only has to pass on the results.
             const auto records = only<OperationSetSeq>(operationSetRecord(L"Inner", SO_MO, operationSet(L"Inner")));
             eachDone([&](longSeq_out results) { domain().deleteOperationSetBulk(by, records, results); });
         }},
        {"deleteUser", Right, Atomic, [](By by) { users().deleteUser(by, only<UserNameSeq>(userNamed(L"bob"))); }},
        {"deleteUserBulk", Right, Atomic,
         [](By by) {
             eachDone([&](longSeq_out results) { users().deleteUserBulk(by, only<UserNameSeq>(alice()), results); });
         }},
        {"deleteUserGroup", Right, Atomic, [](By by) { userGroups().deleteUserGroup(by, groupNamed(L"Night shift")); }},
        {"deleteUserGroupBulk", Right, Atomic,
         [](By by) {
             eachDone([&](longSeq_out results) {
                 // Alice has left Spare by now, so this is the deletion of a group without
                 // members.
                 userGroups().deleteUserGroupBulk(by, only<UserGroupNameSeq>(groupNamed(L"Spare")), results);
             });
         }},
    };
}

// Sets the directory on each call, so an export and a later import work under the same path even
// if the program was restarted in between.
TransferManager& transfer()
{
    TransferManager& manager = *TransferManagerSingleton::instance();
    manager.initASNTransferEnv(Nerb::rootPath() / "var");
    return manager;
}

// Runs two tasks, one ended normally and one ended because of wrong passwords. The files written
// here are what importing() reads.
Steps exporting()
{
    // The id of the running task is shared by the steps through this pointer, as each is a
    // separate closure. startTask fills it in and the ending steps read it, so "startTask again"
    // replaces the finished task's id.
    const auto task = std::make_shared<int>();
    const auto start = [=](By by) { transfer().startTask(by, TransferManager::kExport, *task); };
    return {
        {"startTask", Right, None, start},
        {"export", Trusted, None,
         [](By) {
             TransferManager& t = transfer();
             // The file must be created before the sections are exported, and the chain stops at
             // the first one that fails.
             done(t.createExportFile() && t.exportUserInfo() && t.exportUserGroupInfo() &&
                  t.exportUser2UserGroupMap() && t.exportACLInfo() && t.exportUser2ACLMap() &&
                  t.exportSecurityPolicy());
         }},
        {"endTask", Right, None, [=](By by) { transfer().endTask(by, *task, 0, ""); }},
        {"startTask again", Right, None, start},
        {"wrongPwdEndTask", Right, None,
         [=](By by) {
             // Receives a count that the step does not look at.
             int wrongPasswords = 0;
             transfer().wrongPwdEndTask(by, *task, "", wrongPasswords);
         }},
    };
}

// Brings back the users and groups that deletions() removed. Users and groups are imported before
// the map between them, which refers to both.
Steps importing()
{
    const auto import = [](TransferManager::ImportResult (TransferManager::*section)()) {
        return [=](By by) {
            TransferManager& t = transfer();
            // The section is imported only if the file was found. The outcome is kept rather than
            // thrown at once, so that the caches are refreshed after a failed import too.
            const bool imported = t.getImportFile() && (t.*section)() == TransferManager::kImported;
            // An import leaves the caches to a refresh: a request of its own, which no injected fault reaches.
            done(std::async(std::launch::async, [&] { return domain().refreshAllImportData(by); }).get() && imported);
        };
    };
    // Deleted names may not be used again while they are remembered, so alice and bob could not
    // return without this first step.
    return {
        {"forgetting the deleted names", Trusted, None, [](By) { db()->execute("delete from tbl_DeletedUser"); }},
        {"importUserInfo", Trusted, Stepwise, import(&TransferManager::importUserInfo)},
        {"importUserGroupInfo", Trusted, Stepwise, import(&TransferManager::importUserGroupInfo)},
        {"importUser2UserGroupMap", Trusted, Stepwise, import(&TransferManager::importUser2UserGroupMap)},
        {"setAdminAccountValidity", Trusted, Atomic,
         [](By by) {
             AutoWriteLog log(by);
             // The function wants a log to write to; switched off, it serves only as an argument
             // here.
             log.setEnabled(false);
             done(UserManagerImpl::setAdminAccountValidity(by, log, users().getAdminID()));
         }},
    };
}

} // namespace

// Lays the ground for steps(): classes, one subnet with two NEs, and an operator in a group with
// no rights granted yet.
Story::Story()
{
    registerClass(kRouter, {kReboot, kConfigure});
    registerClass(L"7_2", {kReboot});
    registerClass(L"Reports", {L"Print"}, SO_APP);
    // Two operations that differ only in their third number, 11 and 12. The setRole step uses the
    // first.
    db()->execute("insert into tbl_CmdInfo values (7, 1, 11, 1), (7, 1, 12, 1)");
    addSubnet("SN=1");
    addNE("NE=1", "7_1", "SN=1");
    addNE("NE=2", "7_1", "SN=1");
    createGroup(admin(), kOperators);
    userIn(admin(), kOperator, {kOperators});
    setConfValue("ldapServerSupportSSO", "1");
    // Comes last, so the program starts with the row and the setting that were written past its
    // managers.
    restart();
}

// Gathers the chapters into one list without running anything; the closures do their work when
// played.
std::vector<Step> Story::steps()
{
    Steps all;
    // The order is part of the story: sets and groups come before the grants that use them, NE
    // users before the removal of their NE, and the export before the deletions that the import
    // then makes good.
    for (const auto chapter : {accounts, groups, sets, grants, administration, neUsers, roles, sessionSteps, topology,
                               exporting, deletions, importing}) {
        std::ranges::move(chapter(), std::back_inserter(all));
    }
    return all;
}

const SecurityToken& Story::director()
{
    // True at first and whenever a step has ended the session. The reference returned earlier then
    // shows the new token, so a caller who needs the old one must copy it.
    if (!isLive(m_director)) {
        m_director = login(kAdmin, kAdminPassword);
        // Lets the work that follows a login finish, so that it does not fall into the step about
        // to be played.
        settle();
    }
    return m_director;
}

// A step is judged by its refusal alone: a row that names an answer, such as "SM_WRONG_PASSWORD",
// passes only if exactly that comes back.
void Story::play(const Step& step)
{
    const SecurityToken& by = director();
    EXPECT_EQ(refusalOf([&] { step.run(by); }), step.answer) << step.name;
    // Waits for work the step has left behind, so that a look at the data afterwards sees its full
    // effect.
    settle();
}

} // namespace Nerbsm::Testing

namespace Nerbsm::Testing {
namespace {

constexpr wchar_t kRegion[] = L"Region";

/// The regional operator's session, which is opened when there is none.
const SecurityToken& regional()
{
    // Kept between calls and thus between tests of one process. The check for a live session
    // replaces a token that an earlier test or a logout has left behind.
    static SecurityToken token;
    if (!isLive(token)) {
        token = login(L"rhea");
        settle();
    }
    return token;
}

// First the director creates the region's group and its operator rhea, then rhea creates sets, a
// group and a user with her own session. Those steps ignore the token they are given.
Steps regionalSteps()
{
    return {
        {"createSSAGroup", Right, None, [](By by) { createSSAGroup(by, kRegion); }},
        {"a regional operator", Right, None, [](By by) { userIn(by, L"rhea", {kRegion}); }},
        {"createDeviceSet of a regional operator", Trusted, Atomic,
         [](By) { domain().createDeviceSet(regional(), deviceSetRecord(L"Regional")); }},
        {"createOperationSet of a regional operator", Trusted, Atomic,
         [](By) { domain().createOperationSet(regional(), operationSetRecord(L"Regional")); }},
        {"createUserGroup of a regional operator", Trusted, Atomic,
         [](By) { createGroup(regional(), L"Regional shift"); }},
        {"createUser of a regional operator", Trusted, Atomic, [](By) { createUser(regional(), L"rex"); }},
        {"addGroupAccess of a regional group", Right, Atomic,
         [](By by) {
             // Both sets are called Regional and were created by rhea, so her steps must have been
             // played before this one.
             const DevOprAccStruct sets = pairOfSets(deviceSet("Regional"), operationSet(L"Regional"));
             userGroups().addGroupAccess(by, idOfGroup(kRegion), {}, sets);
         }},
        {"delGroupAccess of a regional group", Right, Atomic,
         [](By by) {
             // Forms the same pair as the step before, so that exactly this grant is taken back.
             const DevOprAccStruct sets = pairOfSets(deviceSet("Regional"), operationSet(L"Regional"));
             userGroups().delGroupAccess(by, idOfGroup(kRegion), {}, sets);
         }},
    };
}

// Exports an ACL and the policies, changes both, and imports them again one section at a time. The
// ACLs come before the map from users to ACLs, which refers to them.
Steps transferOfACLs()
{
    // The ACL manager and the policy cache keep their own caches in step with what is imported.
    const auto import = [](const std::function<bool(TransferManager&)>& section) {
        // Unlike the helper in importing(), this one asks for no refresh. A section is handed in
        // as a function, because the sections report success in different types.
        return [=](By) {
            TransferManager& t = transfer();
            done(t.getImportFile() && section(t));
        };
    };
    return {
        {"addSysACL to be exported", Right, None,
         [](By by) {
             // The range is added to the system before alice is bound to it. She must exist, so
             // this list depends on steps() having been played.
             domain().addSysACL(by, {0, ACL_ADDRESS, kRange, L"Exported"});
             users().setUserACLs(by, alice(), texts({kRange}));
         }},
        {"export of ACLs and policies", Trusted, None,
         [](By) {
             // User data is exported as well, since the map names users along with their ACLs.
             TransferManager& t = transfer();
             done(t.createExportFile() && t.exportUserInfo() && t.exportACLInfo() && t.exportUser2ACLMap() &&
                  t.exportSecurityPolicy());
         }},
        {"deleteSysACLs and setSecurityPolicy before the import", Right, None,
         [](By by) {
             // Removes the range and sets another value after the export, so the imports have
             // something to bring back.
             domain().deleteSysACLs(by, texts({kRange}));
             domain().setSecurityPolicy(by, only<PolicyPairSeq>(PolicyPair{PASSWORD_POLICY, "PwdExpireTipDays", 5}));
         }},
        {"importACLInfo", Trusted, Stepwise,
         import([](TransferManager& t) { return t.importACLInfo() == TransferManager::kImported; })},
        {"importUser2ACLMap", Trusted, Stepwise,
         import([](TransferManager& t) { return t.importUser2ACLMap() == TransferManager::kImported; })},
        {"importSecurityPolicy", Trusted, Atomic, import([](TransferManager& t) { return t.importSecurityPolicy(); })},
    };
}

} // namespace

// The regional steps and the transfer of ACLs, kept apart from steps(). They use alice, whom only
// accounts() creates and importing() restores, so they continue the main list and cannot stand
// alone.
std::vector<Step> Story::laterSteps()
{
    Steps all = regionalSteps();
    std::ranges::move(transferOfACLs(), std::back_inserter(all));
    return all;
}

} // namespace Nerbsm::Testing
