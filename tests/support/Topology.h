#pragma once

// Steps of stories about subnets and network elements. They change the inventory, and the service follows.

#include "domain/topology/SMEAMManager.h"
#include "platform/inventory/Inventory.h"
#include "support/Service.h"

namespace Nerbsm::Testing {

inline Nerb::Inventory& inventory()
{
    return dynamic_cast<Nerb::Inventory&>(*EAMAPISingleton::instance());
}

inline Nerb::InventoryNode neNode(const std::string& dn, const std::string& className, const std::string& parent = "/")
{
    return {.dn = dn, .parentDN = parent, .label = dn, .secuClass = className};
}

inline Nerb::InventoryNode subnetNode(const std::string& dn, const std::string& parent = "/", std::int32_t type = 0)
{
    return {.kind = Nerb::InventoryNode::Kind::Subnet, .dn = dn, .parentDN = parent, .label = dn, .subnetType = type};
}

/// The class must have been registered.
inline void addNE(const std::string& dn, const std::string& className, const std::string& parent = "/",
                  const std::string& creator = "Administrator")
{
    ASSERT_EQ(inventory().create(neNode(dn, className, parent), creator), 0) << dn;
}

/// 0 when the subnet has none.
inline std::int32_t deviceSetOfSubnet(const std::string& dn)
{
    return db()->value<std::int32_t>("select device_set_id from tbl_DeviceSet where OriginalID = :1", dn).value_or(0);
}

/// Gives the id of the subnet's device set.
inline std::int32_t addSubnet(const std::string& dn, const std::string& parent = "/")
{
    EXPECT_EQ(inventory().create(subnetNode(dn, parent), "Administrator"), 0) << dn;
    return deviceSetOfSubnet(dn);
}

/// Runs what the nightly timer runs, without letting a day pass.
inline void reconcile()
{
    SMEAMManagerSingleton::instance()->handle_timeout({}, nullptr);
}

} // namespace Nerbsm::Testing
