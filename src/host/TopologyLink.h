#pragma once

#include <filesystem>

#include "platform/inventory/Inventory.h"

namespace Nerb {

/// Ties the platform's inventory and the module together while it lives: the service can query the inventory, and the
/// inventory's changes reach the domain manager's callbacks. It must outlive the service.
class TopologyLink : private InventoryListener {
public:
    explicit TopologyLink(const std::filesystem::path& root);
    ~TopologyLink() override;
    TopologyLink(const TopologyLink&) = delete;
    TopologyLink& operator=(const TopologyLink&) = delete;

    /// Change it only while the service runs.
    Inventory& inventory() const { return *m_inventory; }

private:
    std::int32_t created(const InventoryNode& node, const std::string& creator) override;
    std::int32_t removed(const InventoryNode& node) override;
    std::int32_t moved(const InventoryNode& node) override;
    std::int32_t modified(const InventoryNode& node, const std::string& attribute, const std::string& value) override;

    Inventory* m_inventory; ///< owned by the module's holder
};

} // namespace Nerb
