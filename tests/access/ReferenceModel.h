#pragma once

// Who may do what to a managed object, in plain loops. The service must agree with it on every answer.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace Nerbsm::Testing {

struct ReferenceModel {
    using ID = std::int32_t;
    using Access = std::pair<std::wstring, std::wstring>; ///< class and name

    static inline const std::wstring kManage = L"MANAGED_RIGHT";
    static inline const std::wstring kSecurity = L"SecurityApplication";

    template <class Item>
    struct Set {
        std::set<Item> items;
        std::set<ID> subSets;
    };

    struct Group {
        std::set<std::wstring> members;
        std::map<std::string, std::set<Access>> rows;
        std::set<Access> policies;
        std::set<ID> visible;
        std::set<std::pair<ID, ID>> pairs; ///< device set and operation set
    };

    std::wstring superUser;
    bool restricted = false;
    /// The members of the groups that administer security, of either kind.
    std::map<ID, std::set<std::wstring>> securityGroups;

    std::map<std::string, std::wstring> classOf; ///< the objects that exist
    std::map<std::string, std::string> parentOf;
    std::map<ID, Set<std::string>> deviceSets;
    std::map<ID, Set<Access>> operationSets;
    std::map<ID, std::string> subnetSets;
    std::map<ID, Group> groups;
    ID defaultDevices = 0;
    ID allObjects = 0;
    ID defaultOperations = 0;

    /// `access.first` is the class that the request names. The generated worlds grant no rights of applications.
    bool may(const std::wstring& user, const std::string& oid, const Access& access) const
    {
        // Restricted mode leaves what the installed list names, to the super user too: every managed right, and
        // the security management.
        if (restricted && access.second != kManage && access.first != kSecurity) {
            return false;
        }
        if (user == superUser) {
            return true;
        }
        if (access.first == kSecurity) {
            return std::ranges::any_of(securityGroups, [&](const auto& group) { return group.second.contains(user); });
        }
        if (!classOf.contains(oid)) {
            return false;
        }
        for (const auto& [id, group] : groups) {
            if (group.members.contains(user) && groupMay(group, oid, access)) {
                return true;
            }
        }
        return false;
    }

    bool groupMay(const Group& group, const std::string& oid, const Access& access) const
    {
        const auto row = group.rows.find(oid);
        if (group.policies.contains(access) || (row != group.rows.end() && row->second.contains(access))) {
            return true;
        }
        bool sees = false;
        for (const ID devices : group.visible) {
            sees = sees || covers(devices, oid);
        }
        if (access.second == kManage) {
            return sees;
        }
        // The all-objects set stands for whatever the group knows of in any other way.
        const bool knows = sees || row != group.rows.end() || group.policies.contains({access.first, kManage});
        for (const auto& [devices, operations] : group.pairs) {
            const bool carries = operations == defaultOperations || holds(operationSets, operations, access);
            if (carries && (devices == allObjects ? knows : covers(devices, oid))) {
                return true;
            }
        }
        return false;
    }

    bool covers(ID devices, const std::string& oid) const
    {
        if (subnetSets.contains(devices)) {
            for (std::string node = oid; parentOf.contains(node); node = parentOf.at(node)) {
                if (parentOf.at(node) == subnetSets.at(devices)) {
                    return true;
                }
            }
        }
        return devices == defaultDevices || holds(deviceSets, devices, oid);
    }

    template <class Item>
    static bool holds(const std::map<ID, Set<Item>>& sets, ID id, const Item& item)
    {
        if (!sets.contains(id)) {
            return false;
        }
        for (const ID subSet : sets.at(id).subSets) {
            if (sets.at(subSet).items.contains(item)) {
                return true;
            }
        }
        return sets.at(id).items.contains(item);
    }
};

} // namespace Nerbsm::Testing
