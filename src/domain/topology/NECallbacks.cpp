// What the element manager tells of its network elements.

#include "access/AccessCenter.h"
#include "domain/DomainManagerImpl.h"
#include "domain/sets/SetEvents.h"
#include "domain/topology/AccessUpgrade.h"
#include "domain/topology/ClassChange.h"
#include "domain/topology/MirroredObjects.h"
#include "domain/topology/SMEAMManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"

namespace Nerbsm {

namespace {

// Sets a deletion that threw, or a class change that `applyProvidersMap` refused, apart from
// `kCallbackDone` (0) and `kCallbackFailed` (1).
constexpr std::int32_t kAborted = -1;

SMEAMManager& tree()
{
    return *SMEAMManagerSingleton::instance();
}

// An NE that is not registered for security gets only an unmanaged tree node. A registered one
// gets a managed node and a security object as well.
std::int32_t do_createNE(const Nerbeam::NE& ne)
{
    const std::string dn = ne.dn.in();
    // The primary parent wins. The secondary one counts only when the primary is empty, and with
    // both empty nothing is created.
    const std::string parentDN = *ne.primaryParentDN.in() ? ne.primaryParentDN.in() : ne.secondaryParentDN.in();
    if (parentDN.empty()) {
        SM_TRACE(Failure, "DomainManagerImpl::do_createNE>>The parents is not exist.");
        return kCallbackFailed;
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_createNE>>object oid:%s, class:%s, creator:%s, parentOID:%s", dn,
             ne.secu_class, ne.creator, parentDN);

    const ChangeLocks locks;
    if (!ne.secu_reg) {
        SM_TRACE(Progress, "DomainManagerImpl::do_createNE>>The flag of secu_reg is false");
        // The node is kept although it is unmanaged, so that the tree knows its place. The walks
        // up and down the tree pass through it without reporting it.
        tree().createEAMNode(dn, EAMNodeType::NE, false, parentDN);
        return kCallbackDone;
    }
    std::list<std::int32_t> grantees;
    AccessCenter::Rows grants;
    // Fills `grantees` and `grants` from the parent and the class. `createEAMSO` needs both, so
    // this has to come first.
    AccessCenterSingleton::instance()->autoGrantNewMOTypeAcc(parentDN, ne.secu_class.in(), dn, grantees, grants);
    tree().createEAMNode(dn, EAMNodeType::NE, true, parentDN);
    return createEAMSO(dn, ne.secu_class.in(), ne.creator.in(), grantees, grants);
}

// Also reached from `deregister`, where `do_modifyNEAttrSeq` already holds a `ChangeLocks`. The
// locks must therefore allow the same thread to take them again.
std::int32_t do_deleteNE(const std::string& dn)
{
    SM_TRACE(Progress, "DomainManagerImpl::do_deleteNE>>object oid:%s", dn);
    const ChangeLocks locks;
    const std::int32_t result = deleteEAMSO(dn);
    // The node goes only after its object. If the object could not be deleted, its node stays, so
    // the tree still shows an NE that has an object. For an NE without an object `deleteEAMSO`
    // reports no failure, and the node is removed.
    if (result == kCallbackDone) {
        tree().deleteEAMNode(dn);
    } else {
        SM_TRACE(Failure, "DomainManagerImpl::do_deleteNE>>Delete eam so failed, error code is %d", result);
    }
    return result;
}

/// The attributes of an NE that matter here, as one change leaves them.
struct Modification {
    // Picks out `secu_class` and `secu_reg` and only traces the rest. If an attribute occurs
    // twice, the last value counts.
    explicit Modification(const Nerbeam::ModifyAttrEvt& change) : dn(change.dn.in())
    {
        for (const Nerbeam::ModifyAttr& attribute : change.attributes) {
            SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>attr:%s", attribute.name);
            SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>value:%s", attribute.value);
            const std::string_view name = attribute.name.in();
            if (name == "secu_class") {
                newClass = attribute.value.in();
            } else if (name == "secu_reg") {
                registered = toInt(attribute.value.in()) != 0;
            }
        }
    }

    std::string dn;
    // Empty when the change does not mention the class, which `reclassify` takes as nothing to do.
    std::string newClass;
    // Stays true when the change does not mention `secu_reg`. Otherwise a mere change of class
    // would delete the NE.
    bool registered = true;
};

// Returns a copy, not the cache's pointer: the class change may alter the cached entry, and the
// old class is still needed afterwards for the Removed event. An NE without a cached object yields
// a default `objValue`.
objValue classBefore(const Modification& change)
{
    const objValue* known = SecurityObjectCacheSingleton::instance()->findClassOf(change.dn);
    const objValue old = known ? *known : objValue{};
    if (!known) {
        SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>ne: %s ,isoType: %d", change.dn, old.classType);
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>new calss Name %s", change.newClass);
    SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>Old calss Name %ls", old.className);
    return old;
}

// Turns an exception into `kAborted`, so that one NE whose deletion throws becomes an entry in the
// failure list and the remaining changes are still carried out.
std::int32_t deregister(const std::string& dn)
{
    SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>ne: %s,secuReg=0,deletene", dn);
    std::int32_t result = kCallbackDone;
    try {
        result = do_deleteNE(dn);
    } catch (...) {
        result = kAborted;
    }
    if (result != kCallbackDone) {
        SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>deletene fail.NeID:%s,ret:%d", dn, result);
    }
    return result;
}

// Announces the object to the groups with a policy on its class, marked as onlookers because the
// event brings them no grant.
void tellPolicyHolders(SOChange change, const std::string& dn, const objValue& objectClass)
{
    sendSOChangeEvent(change, asOnlookers(groupsWithPolicyOn(objectClass)), {dn}, {objectClass.className}, {}, 0,
                      false);
}

// Gives the NE its new class, then tells the groups with a policy on either class. `rollback` is
// handed through to `do_updateNEVersion`.
std::int32_t reclassify(const Modification& change, const objValue& old, bool rollback)
{
    if (change.newClass.empty() || widen(change.newClass) == old.className) {
        SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>new soclass is empty or equal with old soclass.");
        return kCallbackDone;
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>before upgrade ne");
    const ClassChangeResult result =
        do_updateNEVersion(change.dn, {SMGlobalInfo::MO, widen(change.newClass)}, rollback);
    SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>ne: %s , result: %d.", change.dn, result);
    if (result != ClassChangeResult::Done) {
        SM_TRACE(Failure, "DomainManagerImpl::do_modifyNEAttrSeq>>fail.NeID:%s,ret:%d", change.dn, result);
    }
    // The class is looked up again, so the Added event names what the cache holds now and not what
    // was asked for. Without a cached object no Added event is sent.
    if (const objValue* present = SecurityObjectCacheSingleton::instance()->findClassOf(change.dn)) {
        tellPolicyHolders(SOChange::Added, change.dn, *present);
    }
    tellPolicyHolders(SOChange::Removed, change.dn, old);
    // The caller compares this number with `kCallbackDone`, so `ClassChangeResult::Done` has to
    // keep the value 0.
    return static_cast<std::int32_t>(result);
}

// Handles each NE on its own. If the second of three changes fails with 1, `failures` receives its
// DN with 1, the third is still carried out and the answer is `kCallbackDone`. Callers must
// therefore read the list to learn of single failures.
std::int32_t do_modifyNEAttrSeq(const Nerbeam::ModifyInfoSeq& changes, Nerbeam::ResultDescSeq& failures, bool rollback)
{
    SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq");
    for (const Nerbeam::ModifyAttrEvt& each : changes) {
        const Modification change(each);
        // One hold for both steps: between them an NE's grants are of another class than the NE.
        const ChangeLocks locks;
        const objValue old = classBefore(change);
        // A refusal here ends the whole batch: later changes are not tried, and the earlier ones
        // stay in force.
        if (!applyProvidersMap(narrow(old.className), change.newClass)) {
            return kAborted;
        }
        // Deregistering takes precedence: a change that carries both `secu_reg` 0 and a new class
        // only deletes the NE.
        const std::int32_t result = change.registered ? reclassify(change, old, rollback) : deregister(change.dn);
        if (result != kCallbackDone) {
            append(failures, Nerbeam::ResultDesc{each.dn, result});
        }
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>return success");
    return kCallbackDone;
}

std::int32_t do_moveNE(const std::string& parentDN, const Nerbeam::OriginalInfoSeq& nes)
{
    SM_TRACE(Progress, "DomainManagerImpl::do_moveNE>>new parent dn: %s, sub ne length: %d", parentDN, nes.length());
    const ChangeLocks locks;
    moveAndAnnounce(toVector(nes, &Nerbeam::OriginalInfo::dn), parentDN, L"moveNE");
    return kCallbackDone;
}

// Unlike `do_moveNE`, each node comes with a parent of its own. The moves are made first, and a
// single event at the end covers them all.
std::int32_t do_rollbackMoveNE(const Nerbeam::DNPairSeq& moves)
{
    const ChangeLocks locks;
    SM_TRACE(Progress, "DomainManagerImpl::do_rollbackMoveNE>>neDNPair length %d", moves.length());
    std::set<std::string> changed;
    for (const Nerbeam::DNPair& pair : moves) {
        const TreeMove move = moveInTree(pair.dn.in(), pair.parentDN.in());
        // Only nodes that were gained or lost matter. If N goes from A to B below the same root R,
        // `before` is {N, A, R} and `after` is {N, B, R}, which adds A and B. N and R are in both
        // sets and drop out.
        changed.merge(inExactlyOne(move.before, move.after));
    }
    for (const std::string& dn : changed) {
        SM_TRACE(Progress, "DomainManagerImpl::do_rollbackMoveNE>>Need SendEvent Bind DN is %s", dn);
    }
    // Collecting the groups in a set names each one once, even if it sees several of the changed
    // subnets.
    const std::set<std::int32_t> affected = groupsSeeing(changed);
    sendAccUpdateAndMOUptateEvent({affected.begin(), affected.end()}, 0, L"moveNE", true);
    return kCallbackDone;
}

} // namespace

std::int32_t DomainManagerImpl::createNE(const Nerbeam::NE& ne) const
{
    return guarded<NoSystemExceptions>("DomainManagerImpl::createNE", [&] { return do_createNE(ne); });
}

std::int32_t DomainManagerImpl::deleteNE(const Nerbeam::OriginalInfo& ne) const
{
    return guarded<NoSystemExceptions>("DomainManagerImpl::deleteNE", [&] { return do_deleteNE(ne.dn.in()); });
}

std::int32_t DomainManagerImpl::modifyNEAttrSeq(const Nerbeam::ModifyInfoSeq& changes,
                                                Nerbeam::ResultDescSeq_out failures) const
{
    return guarded<NoSystemExceptions>("DomainManagerImpl::modifyNEAttrSeq",
                                       [&] { return do_modifyNEAttrSeq(changes, allocate(failures), false); });
}

std::int32_t DomainManagerImpl::rollbackModifyNEAttrSeq(const Nerbeam::ModifyInfoSeq& changes) const
{
    // This callback has no out argument for failures, so the list is local and is dropped; single
    // failures remain visible in the trace only.
    return guarded<NoSystemExceptions>("DomainManagerImpl::rollbackModifyNEAttrSeq", [&] {
        Nerbeam::ResultDescSeq failures;
        const std::int32_t result = do_modifyNEAttrSeq(changes, failures, true);
        // Runs once after the whole batch, including one that ended with `kAborted`, but is
        // skipped if an exception leaves `do_modifyNEAttrSeq`.
        AccessCenterSingleton::instance()->clearOldGrantAccess();
        return result;
    });
}

std::int32_t DomainManagerImpl::moveNE(const char* parentDN, const Nerbeam::OriginalInfoSeq& nes,
                                       Nerbeam::ResultDescSeq_out failures) const
{
    // `do_moveNE` reports no failure per NE, so the list stays empty. It is allocated all the
    // same, because CORBA does not allow a null sequence as an out argument.
    allocate(failures);
    return guarded<NoSystemExceptions>("DomainManagerImpl::moveNE",
                                       [&] { return do_moveNE(parentDN ? parentDN : "", nes); });
}

std::int32_t DomainManagerImpl::rollbackMoveNE(const Nerbeam::DNPairSeq& moves) const
{
    return guarded<NoSystemExceptions>("DomainManagerImpl::rollbackMoveNE", [&] { return do_rollbackMoveNE(moves); });
}

} // namespace Nerbsm
