#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inventory/IfSMEAMAPI.h"
#include "platform/os/RWLock.h"
#include "runtime/FlatStringMap.h"
#include "runtime/Singleton.h"
#include "runtime/TimerHandler.h"
#include "runtime/records/EAMRecords.h"

namespace Nerbsm {

/// The inventory, installed from outside before the service starts. While there is none, every query fails.
struct EAMAPISingleton : preinit_Singleton<IfSMEAMAPI> {};

/// The service's one view of the element manager: a copy of its tree, the queries, and the reconciliation that catches
/// up with whatever the callbacks missed. Its lock is a leaf.
class SMEAMManager : public TimerHandler {
public:
    using NEMap = std::map<std::string, EAMNE>;
    using SNMap = std::map<std::string, EAMSN>;

    /// The element manager could not be asked, or reported a failure.
    static constexpr std::int32_t kFailed = 1168;
    enum class Existence { Unknown = -1, Absent = 0, Present = 1 };

    ~SMEAMManager() override { cancelTimer(); }

    // The tree. A change that is refused is traced, and an empty DN is ignored.

    /// Refused for a DN that exists, and below a parent that does not.
    void createEAMNode(const std::string& dn, EAMNodeType kind, bool managed, const std::string& parentDN);
    /// The children of a subnet move up to its parent.
    void deleteEAMNode(const std::string& dn);
    /// Refused below the node itself. Below an unknown parent the node is cut off from the root.
    void moveEAMNode(const std::string& dn, const std::string& newParentDN);

    /// Adds the managed nodes at and below `dn`.
    void getAllChildren(const std::string& dn, std::set<std::string>& nes, std::set<std::string>& subnets) const;
    /// Adds the managed nodes at and above `dn`.
    void getAllParent(const std::string& dn, std::set<std::string>& dns) const;
    /// Whether `dn` is a managed node at or below `ancestorDN`.
    bool isEAMTreeNode(std::string_view ancestorDN, std::string_view dn) const;
    /// Whether `accept(const std::string& ancestorDN)` holds for any DN with `isEAMTreeNode(ancestorDN, dn)`. It is
    /// called under the lock, so it must take none.
    template <class Accept>
    bool anyEnclosingNode(std::string_view dn, Accept accept) const;

    // Queries: 0 or `kFailed`, after which the map keeps what had arrived. A stopping service ends `getNEs` and the
    // two detail queries early with 0.

    /// Adds every NE that is registered for security.
    std::int32_t getNEs(NEMap& nes) const;
    /// Adds every subnet of a managed type.
    std::int32_t getSNs(SNMap& subnets) const;
    /// Fill the records of the DNs that are the map's keys; one that is not answered stays as it is.
    std::int32_t getNEDetail(NEMap& nes) const;
    std::int32_t getSNDetail(SNMap& subnets) const;
    /// Leaves `ne` alone for an unknown DN.
    std::int32_t getNEInfo(const std::string& dn, EAMNE& ne) const;
    /// Registered for security or not.
    Existence isNEExist(const std::string& dn) const;
    bool isManagedType(std::int32_t subnetTypeID) const;
    static bool isEAMAvailable();

    // Reconciliation. It sends no event and writes no audit record.

    /// Reads the subnet types, brings the subnets' objects and device sets into step and builds the tree. 0, or the
    /// code of the step that failed. Takes both process-wide locks for writing.
    std::int32_t initialize();
    /// The NEs' objects are brought into step 15 minutes after the start, and then every night.
    void startTimer();
    void stopTimer() { cancelTimer(); }
    int handle_timeout(const ACE_Time_Value& now, const void* act) override;

private:
    /// Links are DNs, so the parent may be missing from the map. They never form a cycle.
    struct Node {
        EAMNodeType kind = EAMNodeType::Placeholder;
        bool managed = false;
        std::string parentDN;
        std::set<std::string> children;
    };
    using Nodes = FlatStringMap<Node>;

    /// Offers the node's DN and then each DN above it, the last of which may name no node.
    template <class Accept>
    static bool anyOnPathUp(const Nodes& nodes, Nodes::const_iterator node, Accept accept);
    static bool wouldCloseCycle(const Nodes& nodes, const std::string& dn, const std::string& parentDN);
    static void constructNodeMap(Nodes& nodes, const std::string& dn, EAMNodeType kind, bool managed,
                                 const std::string& parentDN);
    std::int32_t buildEAMNodeMap();
    std::int32_t getNotManagedTypeID();
    /// Everything below the root.
    static std::int32_t getAllNodeRelation(Nerbeam::DNRelationSeq& relations);
    /// Stores the record of a subnet whose type is managed, and answers whether it is.
    bool keepIfManaged(const Nerbeam::Subnet& subnet, SNMap& subnets) const;

    std::int32_t loadSNs() const;
    std::int32_t loadEAMData() const;
    // Each asks the element manager again about every candidate, and takes the process-wide locks only then.
    std::int32_t addNewNEs(const std::vector<EAMNE>& candidates) const;
    std::int32_t deleteVanishedNEs(const std::vector<std::string>& candidates) const;
    /// Tries every object. The caller holds both process-wide locks for writing.
    static std::int32_t delSO(const std::vector<std::string>& oids);
    static bool isStopping();

    mutable RWLock m_mutex;
    Nodes m_nodes;
    std::set<std::int32_t> m_unmanagedTypes;
    std::atomic<bool> m_initialized = false;
};

struct SMEAMManagerSingleton : preinit_Singleton<SMEAMManager> {};

template <class Accept>
bool SMEAMManager::anyOnPathUp(const Nodes& nodes, Nodes::const_iterator node, Accept accept)
{
    if (accept(node->first)) {
        return true;
    }
    for (; node != nodes.end() && !node->second.parentDN.empty(); node = nodes.find(node->second.parentDN)) {
        if (accept(node->second.parentDN)) {
            return true;
        }
    }
    return false;
}

template <class Accept>
bool SMEAMManager::anyEnclosingNode(std::string_view dn, Accept accept) const
{
    const ReadGuard guard(m_mutex);
    const auto node = m_nodes.find(dn);
    return node != m_nodes.end() && node->second.managed && anyOnPathUp(m_nodes, node, accept);
}

} // namespace Nerbsm
