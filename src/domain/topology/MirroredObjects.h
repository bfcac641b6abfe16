#pragma once

// Steps that the element manager's callbacks and the registration of objects share. Whoever takes one holds both
// process-wide locks for writing.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/records/AccessRecords.h"
#include "statictype/SecurityObjectCache.h"

namespace Nerbsm {

/// What a callback answers.
inline constexpr std::int32_t kCallbackDone = 0;
inline constexpr std::int32_t kCallbackFailed = 1;

/// Creates the object of an NE or a subnet, with `grants` to `grantees` and those that its creator earns, and announces
/// it. An object that exists is left alone. Throws SM_DB_ERROR; a failure changes nothing.
std::int32_t createEAMSO(const std::string& oid, const std::string& className, const std::string& creator,
                         std::list<std::int32_t> grantees, const std::vector<DBContentOfAccess>& grants);

/// Deletes such an object with all that hangs on it, and announces that. An unknown object is no failure.
std::int32_t deleteEAMSO(const std::string& oid);

/// The key under which the object cache keeps an OID.
std::string cacheKeyOf(const std::string& oid);

/// Takes an object that has been deleted from the database out of every cache.
void forgetObject(const std::string& oid, bool hadNEUsers);

/// The groups with a policy on all objects of the class, or on its new ones.
std::set<std::int32_t> groupsWithPolicyOn(const objValue& objectClass);

/// The groups that have any grant on a set which covers the object.
std::set<std::int32_t> groupsWithSetOver(const std::string& oid);

/// The groups that see the device set of one of these subnets.
std::set<std::int32_t> groupsSeeing(const std::set<std::string>& subnets);

/// For an event about objects: the groups, marked as having received no grant.
std::map<std::int32_t, std::int16_t> asOnlookers(const std::set<std::int32_t>& groups);

/// The managed nodes at and above a node, before and after it was moved in the tree.
struct TreeMove {
    std::set<std::string> before;
    std::set<std::string> after;
};

TreeMove moveInTree(const std::string& dn, const std::string& parentDN);

/// Moves the nodes, and tells the groups that gain or lose one of them by it.
void moveAndAnnounce(const std::vector<std::string>& dns, const std::string& parentDN, const std::wstring& operation);

template <class Value>
std::set<Value> inExactlyOne(const std::set<Value>& left, const std::set<Value>& right)
{
    std::set<Value> difference;
    std::ranges::set_symmetric_difference(left, right, std::inserter(difference, difference.end()));
    return difference;
}

} // namespace Nerbsm
