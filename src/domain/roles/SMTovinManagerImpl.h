#pragma once

#include <cstdint>
#include <map>

#include "db/engine/RightRecords.h"
#include "framework/SMManagerBase.h"
#include "idl/Security.h"

namespace Nerbsm {

/// Serves the agent of an external operator-management system, which speaks of roles, areas and groups.
///
/// A role R is the pair of operation sets "R_APP_" and "R_MO_", and its operations are commands. An area is the device
/// set of a subnet. A right is an area with the roles that hold on it. All of it is kept by the other managers, whose
/// checks, audit records and events apply.
///
/// No operation throws, and every out-argument is given to the caller, whatever the result.
class SMTovinManagerImpl : public SMManagerBase {
public:
    enum Result : int {
        kSuccess = -1,
        kFailure = 1, ///< Also a token that is not valid, and a missing right.
        kInvalidArgument = 2,
        kConflict = 3, ///< The group exists already, or is not idle.
        kNotFound = 5,
        kNotAllowed = 11,
    };

    /// Reads the access ids on first use: accesses registered later stay unknown to roles until the next start.
    static SMTovinManagerImpl* instance();
    static void destroy();

    SMTovinManagerImpl();

    /// Creates the role, or replaces its operations. Commands without an access are passed over.
    Result setRole(const SecurityToken& token, const char* role, const OperationIdSeq& operations) const;
    /// The application's operations come first.
    Result getRole(const SecurityToken& token, const char* role, OperationIdSeq_out operations) const;
    Result deleteRole(const SecurityToken& token, const char* role) const;
    /// `kind` 0 lists the roles that operators have defined; any other the system's default operation sets.
    Result getAllRoleName(const SecurityToken& token, unsigned kind, stringSeq_out names) const;
    /// Every command that a role can hold.
    Result getAllOperationRights(const SecurityToken& token, OperationRightSeq_out rights) const;
    /// An area below another is identified by two set ids joined by "$". One outside the managed tree is left out.
    Result getAllAreas(const SecurityToken& token, AreaSeq_out areas) const;

    // The agent knows only ordinary groups.

    Result createGroup(const SecurityToken& token, const UserGroupName& group) const;
    Result deleteGroup(const SecurityToken& token, const char* name) const;
    Result setGroup(const SecurityToken& token, const char* oldName, const UserGroupName& group) const;
    Result getGroup(const SecurityToken& token, const char* name, UserGroupName_out group) const;
    Result getAllGroupInfos(const SecurityToken& token, UserGroupNameSeq_out groups) const;

    /// An operation set that is no part of a role shows as an empty role name.
    Result getGroupAccessRight(const SecurityToken& token, const char* name, AccessRightSeq_out rights) const;
    /// Replaces the group's rights. Nothing changes while a new or a present right names something that is no role.
    Result setGroupAccessRight(const SecurityToken& token, const char* name, const AccessRightSeq& rights) const;
    /// The groups, private ones aside, that hold a role on the area.
    Result getAreaGroupAccessRight(const SecurityToken& token, const char* area, AreaAccessRightSeq_out rights) const;

private:
    std::map<AccessKey, std::int32_t> m_accessIDs;
    std::map<std::int32_t, AccessKey> m_accessKeys;
};

} // namespace Nerbsm
