/*
 * Pairs a main type and a sub type for each security event and names every pair, so that senders
 * pass one constant instead of two loose integers. The constants are grouped by main type 1, 2, 3
 * and 5, and the sub types are counted anew in each group. Both numbers are therefore needed to
 * tell events apart: {1, 2}, {2, 2}, {3, 2} and {5, 2} are four different events.
 */
#pragma once

#include <cstdint>

namespace Nerbsm {

/// The two numbers by which subscribers tell security events apart.
struct SMEventType {
    std::int16_t mainType = 0;
    std::int16_t subType = 0;

    // Compares both numbers and also supplies !=. A field added to the struct would join the
    // comparison by itself.
    bool operator==(const SMEventType&) const = default;
};

namespace SMEvent {

// The sub types have gaps, and two constants with the same pair would still compile, so check a
// new pair against its whole group.
inline constexpr SMEventType kSecurityObjectsAdded{1, 2};
inline constexpr SMEventType kSecurityObjectsRemoved{1, 3};
inline constexpr SMEventType kSecurityPolicySet{1, 6};
inline constexpr SMEventType kUsersDeleted{1, 7};
inline constexpr SMEventType kUserCreated{1, 9};
inline constexpr SMEventType kUserGroupCreated{1, 12};
inline constexpr SMEventType kSOGroupNestingChanged{1, 16};
inline constexpr SMEventType kOperationGroupNestingChanged{1, 20};
inline constexpr SMEventType kUserGroupsDeleted{1, 26};
inline constexpr SMEventType kImportedDataReloaded{1, 27};

inline constexpr SMEventType kUserLoggedIn{2, 2};
inline constexpr SMEventType kUserLocked{2, 4};
inline constexpr SMEventType kUsersReleased{2, 5};
inline constexpr SMEventType kSystemModeSwitched{2, 7};
inline constexpr SMEventType kLiveSessions{2, 14};
inline constexpr SMEventType kACLsChanged{2, 19};
inline constexpr SMEventType kSessionsFellAsleep{2, 20};
inline constexpr SMEventType kUserChanged{2, 22};
inline constexpr SMEventType kSessionMessage{2, 23};
inline constexpr SMEventType kSessionsWentIdle{2, 24};
inline constexpr SMEventType kSessionsLoggedOut{2, 25};

inline constexpr SMEventType kUserRightsChanged{3, 2};
inline constexpr SMEventType kGroupPoliciesChanged{3, 5};
inline constexpr SMEventType kManagedObjectsChanged{3, 6};
inline constexpr SMEventType kUserGroupChanged{3, 8}; ///< Its members or its data.
inline constexpr SMEventType kDeviceSetCreated{3, 9};
inline constexpr SMEventType kDeviceSetMembersChanged{3, 10};
inline constexpr SMEventType kDeviceSetDeleted{3, 11};
inline constexpr SMEventType kDeviceSetModified{3, 12};
inline constexpr SMEventType kOperationSetCreated{3, 13};
inline constexpr SMEventType kOperationSetDeleted{3, 15};
inline constexpr SMEventType kOperationSetModified{3, 16};
inline constexpr SMEventType kRestrictedModeSwitched{3, 17};
inline constexpr SMEventType kStaticTypesChanged{3, 23};
// Separate from kDeviceSetDeleted: {3, 24} and {3, 11} do not compare equal, so a subscriber to
// one does not match the other.
inline constexpr SMEventType kDeviceSetsDeleted{3, 24};
inline constexpr SMEventType kOperationSetsDeleted{3, 25};
inline constexpr SMEventType kOperationSetsCreated{3, 26};
inline constexpr SMEventType kAuthConfigReloaded{3, 27};

inline constexpr SMEventType kSubResourceRightsChanged{5, 2};

} // namespace SMEvent

} // namespace Nerbsm
