#include "platform/inventory/Inventory.h"

#include <algorithm>
#include <stdexcept>

#include "platform/log/Trace.h"
#include "platform/os/LockOrder.h"

namespace Nerb {

namespace {

using Kind = InventoryNode::Kind;
using Entries = std::vector<InventoryContent::Entry>;

/// Beyond these, the query that has waited longest for its next page fails.
constexpr std::size_t kOpenQueries = 64;
constexpr std::string_view kRegisteredOnly = "secu_reg != 0";

void demand(bool holds, const std::string& otherwise)
{
    if (!holds) {
        throw std::invalid_argument(otherwise);
    }
}

template <class Sequence, class Element>
void add(Sequence& sequence, const Element& element)
{
    sequence.length(sequence.length() + 1);
    sequence[sequence.length() - 1] = element;
}

/// A copy to change.
InventoryNode nodeOf(const InventoryContent& content, const std::string& dn)
{
    const InventoryNode* node = content.find(dn);
    demand(node && dn != InventoryContent::kRootDN, "there is no node " + dn + " below the root");
    return *node;
}

Entries additionsOf(const InventoryContent& content, const std::vector<InventoryNode>& nodes)
{
    std::set<std::string_view> added;
    for (const InventoryNode& node : nodes) {
        demand(content.find(node.parentDN) || added.contains(node.parentDN), "there is no parent " + node.parentDN);
        demand(!node.dn.empty() && node.dn.find('\0') == node.dn.npos, "a node needs a DN");
        demand(!content.find(node.dn) && added.insert(node.dn).second, node.dn + " exists already");
    }
    return {nodes.begin(), nodes.end()};
}

Nerbeam::DNInfo toDNInfo(const InventoryNode& node)
{
    return {node.dn.c_str(), node.kind == Kind::NE ? Nerbeam::NE_NODE : Nerbeam::SUBNET_NODE, node.parentDN.c_str(),
            node.registered, node.subnetType};
}

std::vector<const InventoryNode*> relativesOf(const InventoryContent& content, const InventoryNode& node,
                                              std::int64_t depth)
{
    std::vector<const InventoryNode*> relatives;
    if (depth >= 0) {
        relatives = content.ancestorsOf(node);
        relatives.resize(std::min<std::size_t>(relatives.size(), depth));
        return relatives;
    }
    for (const auto& [dn, other] : content.nodes()) {
        const auto above = content.ancestorsOf(other);
        const auto found = std::ranges::find(above, &node);
        if (found != above.end() && found - above.begin() < -depth) {
            relatives.push_back(&other);
        }
    }
    return relatives;
}

} // namespace

Nerbeam::NE toNE(const InventoryNode& node)
{
    return {
        node.dn.c_str(), node.label.c_str(), node.secuClass.c_str(), node.registered, "", node.parentDN.c_str(), ""};
}

Nerbeam::Subnet toSubnet(const InventoryNode& node)
{
    return {node.dn.c_str(), node.subnetType, node.label.c_str(), node.parentDN.c_str(), {}};
}

Inventory::Inventory(const std::filesystem::path& root, InventoryListener& listener)
    : m_file(root / "var/inventory.txt"), m_listener(listener)
{
}

InventoryContent& Inventory::content()
{
    if (!loadOnce()) {
        throw std::runtime_error(m_fault);
    }
    return *m_content;
}

bool Inventory::loadOnce()
{
    if (!m_content) {
        try {
            m_content = InventoryContent::load(m_file);
        } catch (const std::exception& unusable) {
            m_fault = unusable.what();
            SM_TRACE(Failure, "Inventory>>%s", m_fault);
        }
    }
    return m_content.has_value();
}

bool Inventory::IsEAMAvailable()
{
    return true;
}

std::string Inventory::fault()
{
    const std::lock_guard guard(m_dataMutex);
    return loadOnce() ? "" : m_fault;
}

auto Inventory::edit(auto step)
{
    const std::lock_guard guard(m_dataMutex);
    return step(content());
}

std::int32_t Inventory::create(const InventoryNode& node, const std::string& creator)
{
    Nerb::LockOrder::beforeOuterWait("the inventory's change lock");
    const std::lock_guard inOrder(m_changeMutex);
    edit([&](InventoryContent& content) { content.record(additionsOf(content, {node})); });
    return m_listener.created(node, creator);
}

void Inventory::import(const std::vector<InventoryNode>& nodes)
{
    edit([&](InventoryContent& content) { content.record(additionsOf(content, nodes)); });
}

void Inventory::addUnmanagedType(std::int32_t subnetType)
{
    edit([&](InventoryContent& content) { content.record({InventoryContent::UnmanagedType{subnetType}}); });
}

std::int32_t Inventory::remove(const std::string& dn)
{
    Nerb::LockOrder::beforeOuterWait("the inventory's change lock");
    const std::lock_guard inOrder(m_changeMutex);
    return m_listener.removed(edit([&](InventoryContent& content) {
        const InventoryNode node = nodeOf(content, dn);
        Entries entries;
        for (const auto& [otherDN, other] : content.nodes()) {
            if (other.parentDN == dn) {
                demand(node.kind == Kind::Subnet, dn + " still holds " + otherDN);
                std::get<InventoryNode>(entries.emplace_back(other)).parentDN = node.parentDN;
            }
        }
        entries.emplace_back(InventoryContent::Removed{dn});
        content.record(entries);
        return node;
    }));
}

std::int32_t Inventory::move(const std::string& dn, const std::string& parentDN)
{
    Nerb::LockOrder::beforeOuterWait("the inventory's change lock");
    const std::lock_guard inOrder(m_changeMutex);
    return m_listener.moved(edit([&](InventoryContent& content) {
        InventoryNode node = nodeOf(content, dn);
        node.parentDN = parentDN;
        const auto above = content.ancestorsOf(node);
        demand(!above.empty(), "there is no parent " + parentDN);
        demand(std::ranges::find(above, dn, &InventoryNode::dn) == above.end(), dn + " cannot lie below itself");
        content.record({node});
        return node;
    }));
}

std::int32_t Inventory::modify(const std::string& dn, const char* attribute, const std::string& value, auto change)
{
    Nerb::LockOrder::beforeOuterWait("the inventory's change lock");
    const std::lock_guard inOrder(m_changeMutex);
    const InventoryNode changed = edit([&](InventoryContent& content) {
        InventoryNode node = nodeOf(content, dn);
        change(node);
        content.record({node});
        return node;
    });
    return m_listener.modified(changed, attribute, value);
}

std::int32_t Inventory::setLabel(const std::string& dn, const std::string& label)
{
    return modify(dn, "label", label, [&](InventoryNode& node) { node.label = label; });
}

std::int32_t Inventory::setClass(const std::string& dn, const std::string& secuClass)
{
    return modify(dn, "secu_class", secuClass, [&](InventoryNode& node) {
        demand(node.kind == Kind::NE, dn + " is no NE");
        node.secuClass = secuClass;
    });
}

std::int32_t Inventory::setRegistered(const std::string& dn, bool registered)
{
    return modify(dn, "secu_reg", registered ? "1" : "0", [&](InventoryNode& node) {
        demand(node.kind == Kind::NE, dn + " is no NE");
        node.registered = registered;
    });
}

std::int32_t Inventory::answer(std::int32_t& error, auto query)
{
    try {
        edit(query);
        error = 0;
    } catch (const std::exception& failure) {
        SM_TRACE(Failure, "Inventory>>a query failed: %s", failure.what());
        error = 1;
    }
    return 0;
}

Inventory::Cursor Inventory::select(Kind kind, const Nerbeam::DNSeq& dns, const std::string& filter)
{
    demand(filter.empty() || filter == kRegisteredOnly, "unknown filter " + filter);
    Cursor cursor;
    const auto consider = [&](const InventoryNode* node) {
        if (node && node->kind == kind && (node->registered || filter.empty())) {
            cursor.push_back(node->dn);
        }
    };
    for (CORBA::ULong index = 0; index < dns.length(); ++index) {
        consider(content().find(dns[index].in()));
    }
    if (dns.length() == 0) {
        for (const auto& [dn, node] : content().nodes()) {
            consider(&node);
        }
    }
    return cursor;
}

Inventory::Cursor Inventory::resume(std::int64_t handle)
{
    auto open = m_cursors.extract(handle);
    demand(!open.empty(), "unknown handle");
    return std::move(open.mapped());
}

std::int64_t Inventory::fillPage(Cursor cursor, std::int32_t pageSize, auto& page, auto convert)
{
    demand(pageSize > 0, "a page needs room");
    page.length(0);
    for (; !cursor.empty() && page.length() < static_cast<CORBA::ULong>(pageSize); cursor.pop_front()) {
        if (const InventoryNode* node = content().find(cursor.front())) {
            add(page, convert(*node));
        }
    }
    if (cursor.empty()) {
        return 0;
    }
    if (m_cursors.size() == kOpenQueries) {
        m_cursors.erase(m_cursors.begin());
    }
    m_cursors.emplace(++m_lastHandle, std::move(cursor));
    return m_lastHandle;
}

std::int32_t Inventory::QueryNE(const Nerbeam::DNSeq& dns, const Nerbeam::AttrTagSeq&, const std::string& filter,
                                std::int32_t pageSize, Nerbeam::NESeq& page, std::int64_t& handle, std::int32_t& error)
{
    return answer(error, [&](auto&) { handle = fillPage(select(Kind::NE, dns, filter), pageSize, page, toNE); });
}

std::int32_t Inventory::QueryNENext(std::int32_t pageSize, std::int64_t& handle, Nerbeam::NESeq& page,
                                    std::int32_t& error)
{
    return answer(error, [&](auto&) { handle = fillPage(resume(handle), pageSize, page, toNE); });
}

std::int32_t Inventory::QuerySubnet(const Nerbeam::DNSeq& dns, const Nerbeam::AttrTagSeq&, const std::string& filter,
                                    std::int32_t pageSize, Nerbeam::SubnetSeq& page, std::int64_t& handle,
                                    std::int32_t& error)
{
    return answer(error,
                  [&](auto&) { handle = fillPage(select(Kind::Subnet, dns, filter), pageSize, page, toSubnet); });
}

std::int32_t Inventory::QuerySubnetNext(std::int32_t pageSize, std::int64_t& handle, Nerbeam::SubnetSeq& page,
                                        std::int32_t& error)
{
    return answer(error, [&](auto&) { handle = fillPage(resume(handle), pageSize, page, toSubnet); });
}

std::int32_t Inventory::QueryRelationByDN(const Nerbeam::DNSeq& dns, std::int32_t depth,
                                          Nerbeam::DNRelationSeq& relations, std::int32_t& error)
{
    return answer(error, [&](const InventoryContent& content) {
        relations = {};
        relations.length(dns.length());
        for (CORBA::ULong index = 0; index < dns.length(); ++index) {
            if (const InventoryNode* node = content.find(dns[index].in())) {
                for (const InventoryNode* relative : relativesOf(content, *node, depth)) {
                    add(relations[index].nodes, toDNInfo(*relative));
                }
            }
        }
    });
}

std::int32_t Inventory::GetSubnetTypeInfo(const Nerbeam::TypeIDSeq& typeIDs, Nerbeam::TypeInfoSeq& types,
                                          std::int32_t& error)
{
    return answer(error, [&](const InventoryContent& content) {
        std::set<std::int32_t> wanted;
        for (CORBA::ULong index = 0; index < typeIDs.length(); ++index) {
            wanted.insert(typeIDs[index]);
        }
        types.length(0);
        // A type without features needs no entry.
        for (const std::int32_t type : content.unmanagedTypes()) {
            if (wanted.empty() || wanted.contains(type)) {
                Nerbeam::TypeInfo info{type, {}};
                add(info.features, Nerbeam::FeatureInfo{"managedflag"});
                add(types, info);
            }
        }
    });
}

} // namespace Nerb
