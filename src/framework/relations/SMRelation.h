#pragma once

#include <string>
#include <string_view>

namespace Nerbsm {

/// The class words that select a kind of object in the relation cache. Any other word finds nothing.
namespace SMClass {
inline constexpr std::string_view kUser = "SMUser";
inline constexpr std::string_view kUserGroup = "SMUserGroup";
inline constexpr std::string_view kNEUser = "SMNEUser";
inline constexpr std::string_view kTerminal = "SMTerminal"; ///< Has FDNs, but no cached objects.
inline constexpr std::string_view kAll = "SMAllClass";      ///< Has the one child "SM_ROOT".
} // namespace SMClass

/// A membership and the ownership of a private group are each stored in both directions.
enum class SMRelationType { UserToGroup = 0, GroupToUser = 1, UserToPrivateGroup = 2, PrivateGroupToUser = 3 };

struct SMRelation {
    SMRelationType type = SMRelationType::UserToGroup;
    std::wstring source;
    std::wstring target;
};

/// What guards one operation of the managers, and how its audit records name it.
struct SMStaticInfo {
    std::wstring operationID;
    std::wstring accessID;      ///< "*": open to every valid token.
    std::wstring auditCategory; ///< "*": none.
    std::wstring operationView;
    std::wstring viewDescription;
};

/// How far the start-up load got. The service can run with the first three.
enum class SMStatus { Loaded = 0, NoStaticInfo = 1, NoUsersOrGroups = 2, BadStaticInfo = 3, DatabaseFailure = 4 };

} // namespace Nerbsm
