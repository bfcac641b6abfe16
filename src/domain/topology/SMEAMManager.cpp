/*
 * Keeps the in-memory copy of the element manager's tree as a map from DN to node, where each link
 * is stored twice: as the child's `parentDN` and in the parent's `children`. A full build fills a
 * separate map and swaps it in, while single changes edit the live map under the write lock. Both
 * must update the two sides of a link together and check for a cycle before linking. The walks up
 * and down the tree rely on that, since they have no other guard against running forever.
 */
#include "domain/topology/SMEAMManager.h"

#include "platform/log/Trace.h"

namespace Nerbsm {

// Looks for `dn` on the way up from the new parent. With A above B above C, putting A below C
// walks C, B, A and finds A, so it is refused. The direct comparison covers a parent that is not
// in the map.
bool SMEAMManager::wouldCloseCycle(const Nodes& nodes, const std::string& dn, const std::string& parentDN)
{
    const auto parent = nodes.find(parentDN);
    return dn == parentDN ||
           (parent != nodes.end() && anyOnPathUp(nodes, parent, [&](const std::string& above) { return above == dn; }));
}

std::int32_t SMEAMManager::buildEAMNodeMap()
{
    Nerbeam::DNRelationSeq relations;
    // A failed query leaves the present tree in use.
    if (const std::int32_t status = getAllNodeRelation(relations)) {
        return status;
    }
    Nodes nodes;
    // The query returns only what lies below the root, so the root is entered by hand.
    nodes[kRootDN] = {.kind = EAMNodeType::Subnet, .managed = true};
    for (CORBA::ULong i = 0; i < relations.length(); ++i) {
        nodes.reserve(nodes.size() + relations[i].nodes.length());
        for (CORBA::ULong j = 0; j < relations[i].nodes.length(); ++j) {
            const Nerbeam::DNInfo& info = relations[i].nodes[j];
            const bool isNE = info.kind == Nerbeam::NE_NODE;
            // For a subnet the type decides whether it is managed. `isManagedType` takes `m_mutex`
            // for reading, so this loop has to finish before the write lock is taken.
            constructNodeMap(nodes, info.dn.in(), isNE ? EAMNodeType::NE : EAMNodeType::Subnet,
                             isNE ? info.managed : isManagedType(info.subnetType), info.parentDN.in());
        }
    }
    const WriteGuard guard(m_mutex);
    // Readers wait only for the swap. The old tree is freed after the lock is released, because
    // `nodes` was declared before `guard`.
    m_nodes.swap(nodes);
    return 0;
}

// Accepts the nodes in any order and more than once. A DN that comes again gets the new kind, flag
// and parent, and keeps its children. The caller holds the write lock if `nodes` is the live map.
void SMEAMManager::constructNodeMap(Nodes& nodes, const std::string& dn, EAMNodeType kind, bool managed,
                                    const std::string& parentDN)
{
    if (dn.empty()) {
        return;
    }
    if (wouldCloseCycle(nodes, dn, parentDN)) {
        SM_TRACE(Failure, "SMEAMManager::constructNodeMap>>%s cannot lie below itself, parent is %s", dn, parentDN);
        return;
    }
    Node& node = nodes[dn];
    // Takes a node that is entered again out of its earlier parent, or two parents would list it.
    if (const auto earlierParent = nodes.find(node.parentDN); earlierParent != nodes.end()) {
        earlierParent->second.children.erase(dn);
    }
    node.kind = kind;
    node.managed = managed;
    node.parentDN = parentDN;
    if (!parentDN.empty()) {
        // A parent that has not arrived yet is inserted here as an unmanaged placeholder, which
        // its own entry fills in later. This comes last because the insertion may invalidate the
        // reference `node`.
        nodes[parentDN].children.insert(dn);
    }
}

void SMEAMManager::createEAMNode(const std::string& dn, EAMNodeType kind, bool managed, const std::string& parentDN)
{
    const WriteGuard guard(m_mutex);
    // `constructNodeMap` would move an existing node and invent a missing parent, so both cases
    // are refused beforehand.
    if (m_nodes.contains(dn)) {
        SM_TRACE(Failure, "SMEAMManager::createEAMNode>>The node exists already, dn is %s", dn);
    } else if (!m_nodes.contains(parentDN)) {
        SM_TRACE(Failure, "SMEAMManager::createEAMNode>>The parent is not exist, dn is %s", parentDN);
    } else {
        constructNodeMap(m_nodes, dn, kind, managed, parentDN);
    }
}

void SMEAMManager::deleteEAMNode(const std::string& dn)
{
    if (dn.empty()) {
        return;
    }
    const WriteGuard guard(m_mutex);
    const auto removed = m_nodes.find(dn);
    if (removed == m_nodes.end()) {
        SM_TRACE(Failure, "SMEAMManager::deleteEAMNode>>The node is not exist, dn is %s", dn);
        return;
    }
    // Moved out before the erase, since the parent and the children are still needed afterwards.
    const Node node = std::move(removed->second);
    m_nodes.erase(removed);
    const auto parent = m_nodes.find(node.parentDN);
    if (parent == m_nodes.end()) {
        SM_TRACE(Failure, "SMEAMManager::deleteEAMNode>>The parent is not exist, dn is %s", node.parentDN);
        return;
    }
    parent->second.children.erase(dn);
    // If subnet S below R holds X and Y, R lists X and Y afterwards, and both name R as their
    // parent.
    if (node.kind == EAMNodeType::Subnet) {
        for (const std::string& child : node.children) {
            parent->second.children.insert(child);
            m_nodes[child].parentDN = node.parentDN;
        }
    }
}

void SMEAMManager::moveEAMNode(const std::string& dn, const std::string& newParentDN)
{
    if (dn.empty() || newParentDN.empty()) {
        return;
    }
    const WriteGuard guard(m_mutex);
    const auto node = m_nodes.find(dn);
    if (node == m_nodes.end()) {
        SM_TRACE(Failure, "SMEAMManager::moveEAMNode>>The node is not exist, dn is %s", dn);
        return;
    }
    // Checked before any link is touched, so a refused move leaves the tree as it was.
    if (wouldCloseCycle(m_nodes, dn, newParentDN)) {
        SM_TRACE(Failure, "SMEAMManager::moveEAMNode>>%s cannot move below itself, to %s", dn, newParentDN);
        return;
    }
    const std::string oldParentDN = std::exchange(node->second.parentDN, newParentDN);
    if (const auto oldParent = m_nodes.find(oldParentDN); oldParent != m_nodes.end()) {
        oldParent->second.children.erase(dn);
    }
    if (const auto newParent = m_nodes.find(newParentDN); newParent != m_nodes.end()) {
        newParent->second.children.insert(dn);
    } else {
        SM_TRACE(Failure, "SMEAMManager::moveEAMNode>>The new parent is not exist, dn is %s", newParentDN);
    }
}

// Walks down with a stack instead of recursion. An unmanaged node is left out, but its children
// are still visited.
void SMEAMManager::getAllChildren(const std::string& dn, std::set<std::string>& nes,
                                  std::set<std::string>& subnets) const
{
    const ReadGuard guard(m_mutex);
    // The views point at `dn` and at strings inside the map, which stay valid because the read
    // lock is held throughout.
    std::vector<std::string_view> pending{dn};
    while (!pending.empty()) {
        const auto found = m_nodes.find(pending.back());
        pending.pop_back();
        if (found == m_nodes.end()) {
            continue;
        }
        const Node& node = found->second;
        if (node.managed) {
            (node.kind == EAMNodeType::NE ? nes : subnets).insert(found->first);
        }
        pending.insert(pending.end(), node.children.begin(), node.children.end());
    }
}

void SMEAMManager::getAllParent(const std::string& dn, std::set<std::string>& dns) const
{
    const ReadGuard guard(m_mutex);
    // Ends at the first DN that names no node, so for a subtree that is cut off it yields only the
    // part below the gap.
    for (auto node = m_nodes.find(dn); node != m_nodes.end(); node = m_nodes.find(node->second.parentDN)) {
        if (node->second.managed) {
            dns.insert(node->first);
        }
    }
}

bool SMEAMManager::isEAMTreeNode(std::string_view ancestorDN, std::string_view dn) const
{
    return anyEnclosingNode(dn, [&](const std::string& enclosing) { return enclosing == ancestorDN; });
}

} // namespace Nerbsm
