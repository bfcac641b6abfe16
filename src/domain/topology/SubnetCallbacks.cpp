// What the element manager tells of its subnets. A managed subnet has a node in the tree, an object and a device set.

#include <optional>

#include "domain/DomainManagerImpl.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/topology/MirroredObjects.h"
#include "domain/topology/SMEAMManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"

namespace Nerbsm {

namespace {

// Any status but STATUS_OK gives an empty result, so callers cannot tell a failed lookup from a
// subnet that has no set.
std::optional<S_DeviceSet> deviceSetOf(const std::string& dn)
{
    S_DeviceSet set;
    const bool found = DevOprSetManagerSingleton::instance()->getEAMDevSetByOriginalID(dn, set) == STATUS_OK;
    return found ? std::optional(set) : std::nullopt;
}

// The first extension called "creator" wins; a subnet without one gives an empty string, which the
// creation passes on as it is.
std::string creatorOf(const Nerbeam::Subnet& subnet)
{
    for (const Nerbeam::ExtendInfo& extension : subnet.extensions) {
        if (std::string_view(extension.name.in()) == "creator") {
            return extension.value.in();
        }
    }
    return "";
}

/// A subnet without a set of its own is no failure.
bool renameDeviceSet(const std::string& dn, const std::wstring& name)
{
    // Returns false only when a rename was tried and refused. A missing set, or one that is not
    // the element manager's, is traced and counts as done.
    const std::optional<S_DeviceSet> set = deviceSetOf(dn);
    if (!set) {
        SM_TRACE(Failure, "DomainManagerImpl::do_modifySubnetSeq>>for SNOID:%s, DeviceSet not Exists", dn);
    } else if (!DevOprSetManager::isEamDevSet(*set)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_modifySubnetSeq>>SNOID:%s, is not EAM device", dn);
    } else if (DevOprSetManagerSingleton::instance()->modifyDevSetName(set->ID, name) != STATUS_OK) {
        SM_TRACE(Failure, "DomainManagerImpl::do_modifySubnetSeq>>fail.SNOID:%s,ret:%d", dn, kCallbackFailed);
        return false;
    }
    return true;
}

// Follows changes of the "label" attribute and passes over all others. A failed rename is noted by
// its dn and the loop goes on: if the second of three fails, two sets are renamed, the list holds
// one entry and the result is still kCallbackDone. Callers must therefore look at the list and not
// at the result.
std::int32_t do_modifySubnetSeq(const Nerbeam::ModifyInfoSeq& changes, Nerbeam::ResultDescSeq& failures)
{
    SM_TRACE(Progress, "DomainManagerImpl::do_modifySubnetSeq");
    const ChangeLocks locks;
    for (const Nerbeam::ModifyAttrEvt& change : changes) {
        for (const Nerbeam::ModifyAttr& attribute : change.attributes) {
            if (std::string_view(attribute.name.in()) == "label" &&
                !renameDeviceSet(change.dn.in(), widen(attribute.value.in()))) {
                append(failures, Nerbeam::ResultDesc{change.dn, kCallbackFailed});
            }
        }
    }
    return kCallbackDone;
}

std::int32_t do_moveSubnet(const std::string& parentDN, const Nerbeam::DNSeq& subnets)
{
    SM_TRACE(Progress, "DomainManagerImpl::do_moveSubnet>>parent subnet dn: %s, sub subnet length: %d", parentDN,
             subnets.length());
    const ChangeLocks locks;
    // A parent without a device set is traced but does not stop the move.
    if (!deviceSetOf(parentDN)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_moveSubnet>>Parent subNet is not exist, dn is %s", parentDN);
    }
    moveAndAnnounce(toVector(subnets), parentDN, L"moveSubnet");
    return kCallbackDone;
}

} // namespace

std::int32_t DomainManagerImpl::createSubnet(const Nerbeam::Subnet& subnet) const
{
    // The list names no exception to pass, so whatever escapes the work, system exceptions
    // included, reaches the caller as CORBA::UNKNOWN. It also has no answer for a lock time-out,
    // so no budget is set for the waits.
    return guarded<NoSystemExceptions>("DomainManagerImpl::createSubnet", [&] { return do_createSubnet(subnet); });
}

// Builds up in order: the tree node, the object, the device set. A step that fails ends the call
// with kCallbackFailed and leaves the earlier ones in place.
std::int32_t DomainManagerImpl::do_createSubnet(const Nerbeam::Subnet& subnet)
{
    const std::string dn = subnet.dn.in();
    const std::string creator = creatorOf(subnet);
    SM_TRACE(Progress,
             "DomainManagerImpl::do_createSubnet>>OID is %s, Name is %s, POID is %s, Creator is %s, TypeID is %d", dn,
             subnet.label, subnet.parentDN, creator, subnet.subnetType);

    const ChangeLocks locks;
    SMEAMManager& tree = *SMEAMManagerSingleton::instance();
    const bool managed = tree.isManagedType(subnet.subnetType);
    // The node is created for unmanaged types too, marked as such, so the tree also knows subnets
    // that get neither object nor set.
    tree.createEAMNode(dn, EAMNodeType::Subnet, managed, subnet.parentDN.in());
    if (!managed) {
        SM_TRACE(Progress, "DomainManagerImpl::createSubnet>>Type is not managed, id is %d", subnet.subnetType);
        return kCallbackDone;
    }
    if (createEAMSO(dn, narrow(kSubnetClass), creator, {}, {}) != kCallbackDone) {
        SM_TRACE(Failure, "DomainManagerImpl::createSubnet>>Ceate eam so failed.");
        return kCallbackFailed;
    }
    // Makes a repeated creation harmless: a set already registered for this dn is kept, and no
    // second one is made.
    if (deviceSetOf(dn)) {
        return kCallbackDone;
    }
    // Catches everything, so that a failure here is answered with kCallbackFailed like that of the
    // object, and not with the CORBA::UNKNOWN of the frame.
    try {
        const std::wstring name = widen(subnet.label.in());
        const DeviceSet set{0, kTopologySeries, name.c_str(), L"", DeviceSetType::kMirror, subnet.dn, subnet.parentDN};
        do_createEamDeviceSet(widen(creator), set, 0);
        return kCallbackDone;
    } catch (...) {
        SM_TRACE(Failure, "DomainManagerImpl::createSubnet>>Ceate eam device set failed.");
        return kCallbackFailed;
    }
}

std::int32_t DomainManagerImpl::deleteSubnet(const Nerbeam::DNLabelPair& subnet) const
{
    return guarded<NoSystemExceptions>("DomainManagerImpl::deleteSubnet",
                                       [&] { return do_deleteSubnet(subnet.dn.in()); });
}

// The object goes first, and if that fails the set and the node are left untouched. The node goes
// last, so the tree still knows the subnet while the rest is being removed.
std::int32_t DomainManagerImpl::do_deleteSubnet(const std::string& dn)
{
    const ChangeLocks locks;
    if (deleteEAMSO(dn) != kCallbackDone) {
        return kCallbackFailed;
    }
    // Unmanaged subnets never got a set from the creation above, so finding none is normal.
    if (const std::optional<S_DeviceSet> set = deviceSetOf(dn)) {
        do_deleteDeviceSet(*set, 0);
    }
    SMEAMManagerSingleton::instance()->deleteEAMNode(dn);
    return kCallbackDone;
}

std::int32_t DomainManagerImpl::modifySubnetSeq(const Nerbeam::ModifyInfoSeq& changes,
                                                Nerbeam::ResultDescSeq_out failures) const
{
    SM_TRACE(Progress, "DomainManagerImpl::modifySubnetSeq");
    return guarded<NoSystemExceptions>("DomainManagerImpl::modifySubnetSeq",
                                       [&] { return do_modifySubnetSeq(changes, allocate(failures)); });
}

// Runs the same code as the modification, so the changes must carry the labels to return to. There
// is no out argument here: the failures are collected in a local list and dropped, leaving just
// the traces.
std::int32_t DomainManagerImpl::rollbackModifySubnetSeq(const Nerbeam::ModifyInfoSeq& changes) const
{
    Nerbeam::ResultDescSeq failures;
    return guarded<NoSystemExceptions>("DomainManagerImpl::rollbackModifySubnetSeq",
                                       [&] { return do_modifySubnetSeq(changes, failures); });
}

std::int32_t DomainManagerImpl::moveSubnet(const char* parentDN, const Nerbeam::DNSeq& subnets,
                                           Nerbeam::ResultDescSeq_out failures) const
{
    // An out sequence must not be null on return, so an empty one is supplied. It stays empty,
    // because do_moveSubnet does not receive it.
    allocate(failures);
    // A null parent becomes an empty dn, since building a std::string from null is undefined.
    return guarded<NoSystemExceptions>("DomainManagerImpl::moveSubnet",
                                       [&] { return do_moveSubnet(parentDN ? parentDN : "", subnets); });
}

} // namespace Nerbsm
