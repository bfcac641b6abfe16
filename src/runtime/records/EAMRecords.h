#pragma once

// What the service keeps of the nodes of the element manager ("EAM").

#include <cstdint>
#include <string>

namespace Nerbsm {

/// The class of the security objects that stand for subnets.
inline constexpr wchar_t kSubnetClass[] = L"TopoSubnet";
/// The series of the classes whose objects mirror the element manager.
inline constexpr std::int32_t kTopologySeries = 1;
inline constexpr char kRootDN[] = "/";

struct EAMNE {
    std::string dn;
    std::string secuClass; ///< the class of its security object
    std::string label;
};

struct EAMSN {
    std::string dn;
    std::string label;
    std::string parentDN;
};

enum class EAMNodeType {
    NE = 0,
    Subnet = 1,
    Placeholder = 2, ///< so far known only as another node's parent
};

} // namespace Nerbsm
