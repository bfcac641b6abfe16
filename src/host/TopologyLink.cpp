/*
 * Translates the inventory's changes into the domain manager's calls. The inventory reports each
 * change to this object as its listener, and the kind of the node picks the call for an NE or for
 * a subnet. The result code goes back to the inventory as the callback's return value.
 */
#include "host/TopologyLink.h"

#include "domain/DomainManagerImpl.h"
#include "domain/topology/SMEAMManager.h"
#include "runtime/Sequences.h"

namespace Nerb {

namespace {

using namespace Nerbeam;
using Nerbsm::toSequence;

const Nerbsm::DomainManagerImpl& domain()
{
    return *Nerbsm::DomainManagerSingleton::instance();
}

bool isNE(const InventoryNode& node)
{
    return node.kind == InventoryNode::Kind::NE;
}

} // namespace

TopologyLink::TopologyLink(const std::filesystem::path& root) : m_inventory(new Inventory(root, *this))
{
    // Hands the inventory to the module's holder, which owns it from here on; `m_inventory` only
    // borrows it.
    Nerbsm::EAMAPISingleton::init(m_inventory);
}

TopologyLink::~TopologyLink()
{
    // Ends the holder's ownership, so a reference that `inventory` gave must not be used after
    // this.
    Nerbsm::EAMAPISingleton::destroy();
}

std::int32_t TopologyLink::created(const InventoryNode& node, const std::string& creator)
{
    if (isNE(node)) {
        NE ne = toNE(node);
        ne.creator = creator.c_str();
        return domain().createNE(ne);
    }
    Subnet subnet = toSubnet(node);
    // An NE has a field for its creator; a subnet carries it as a named extension instead.
    Nerbsm::append(subnet.extensions, ExtendInfo{"creator", creator.c_str()});
    return domain().createSubnet(subnet);
}

std::int32_t TopologyLink::removed(const InventoryNode& node)
{
    return isNE(node) ? domain().deleteNE({node.dn.c_str()})
                      : domain().deleteSubnet({node.dn.c_str(), node.label.c_str()});
}

std::int32_t TopologyLink::moved(const InventoryNode& node)
{
    const char* parent = node.parentDN.c_str();
    ResultDescSeq_var failures;
    return isNE(node) ? domain().moveNE(parent, toSequence<OriginalInfoSeq>({OriginalInfo{node.dn.c_str()}}), failures)
                      : domain().moveSubnet(parent, toSequence<DNSeq>({node.dn}), failures);
}

std::int32_t TopologyLink::modified(const InventoryNode& node, const std::string& attribute, const std::string& value)
{
    const ModifyAttrEvt change{node.dn.c_str(),
                               toSequence<ModifyAttrSeq>({ModifyAttr{attribute.c_str(), value.c_str()}})};
    const auto changes = toSequence<ModifyInfoSeq>({change});
    ResultDescSeq_var failures;
    const std::int32_t result =
        isNE(node) ? domain().modifyNEAttrSeq(changes, failures) : domain().modifySubnetSeq(changes, failures);
    // A failure listed for the change outranks the call's own result: with a result of 0 and a
    // first entry of code 7, the inventory gets 7. One change is sent, so the first entry is
    // enough.
    return failures->length() == 0 ? result : failures[0].code;
}

} // namespace Nerb
