#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/sets/SetStatus.h"
#include "idl/Security.h"
#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

class SOType;

/// The rights that groups hold on whole managed-object classes. A policy of the first kind grants its access on every
/// object of the class; one of the second kind only says what the group is given on objects yet to be created.
///
/// Every call is atomic under the manager's own lock, which is never held across database work; callers keep changes
/// apart from one another. A change is all or nothing, and a rollback of the thread's transaction takes it back. An
/// `int` result is one of the codes in SetStatus.h. Outputs are cleared first unless they are said to be appended to.
class MOTypeAccessMgr {
public:
    using IDSet = std::set<std::int32_t>;
    using Policies = std::unordered_map<std::int32_t, IDSet>; ///< group to access ids

    /// Adds the ids of the named accesses to `accessIDs`, and stops with a refusal at one that the catalogue lacks.
    static int conv(const AccessPolicySeq& policies, IDSet& accessIDs);

    /// Replaces what is held. A failure leaves it as it was.
    int loadAllInfo();

    /// An access joins the kinds of policy under which the group holds its class's managed right, or else the first
    /// kind. `changed` is set, never cleared, when the group may come to manage more objects.
    int regMOTypeAccess(std::int32_t groupID, const IDSet& accessIDs, bool& changed);
    /// `accessIDs` comes back widened by every access of the named classes.
    int deregMOTypeAccess(std::int32_t groupID, IDSet& accessIDs, const std::set<std::wstring>& classNames);
    /// Takes the access from every group.
    int delAccByAccID(std::int32_t accessID);
    /// The caller deletes the group's rows.
    void delGroupMOTypeAccInCache(std::int32_t groupID);

    /// Whether any of the groups holds the access on its whole class.
    bool checkAccess(std::span<const std::int32_t> groups, std::int32_t accessID) const;
    /// Whether any of the groups holds, on its whole class, the managed right of the access's class. False for no
    /// groups, without a look at the catalogue.
    bool holdsManagedRightBeside(std::span<const std::int32_t> groups, std::int32_t accessID) const;

    /// Appends every object of the classes on which one of the groups holds any access.
    void getManagedSOByGroups(const std::vector<std::int32_t>& groups, std::list<std::string>& oids) const;
    /// The groups with a policy of the first kind on the class, ascending, then those with one of the second kind.
    void getUserGroupsBySOType(const SOType& type, std::list<std::int32_t>& groups) const;

    /// Stays true after the group's last policy on new objects has been deregistered.
    bool checkNewMOTypeAccByGroup(std::int32_t groupID) const;
    void getNewMOTypeAccByGroup(std::int32_t groupID, IDSet& accessIDs) const;
    void getNewMOTypeGroups(std::int32_t accessID, IDSet& groups) const;

private:
    /// A copy of the group's access ids.
    IDSet heldBy(const Policies& policies, std::int32_t groupID) const;

    mutable RWLock m_lock;
    Policies m_moTypeAccess;
    Policies m_newMOTypeAccess;
};

struct MOTypeAccessMgrSingleton : preinit_Singleton<MOTypeAccessMgr> {};

} // namespace Nerbsm
