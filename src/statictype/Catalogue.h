#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/StringMap.h"
#include "statictype/SOType.h"

namespace Nerbsm {

/// The classes and accesses of one load. It is filled once and only read from then on. Look-ups neither allocate nor
/// lock; they give null for an unknown key, and the first one loaded where a key repeats.
class Catalogue {
public:
    using SOClassType = SMGlobalInfo::SOClassType;

    Catalogue() = default;
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    void addClass(const SOType& type);
    /// False when the class has not been added.
    bool addAccess(SOClassType classType, std::wstring_view className, const std::wstring& accessName,
                   std::int32_t accessID, short bit);

    const SOType* getSOType(SOClassType classType, std::wstring_view className) const;
    /// Of either class type.
    const SOType* getSOType(std::wstring_view className) const;
    const SOType* getSOType(std::int32_t typeID) const;
    const AccessType* getAccessType(SOClassType classType, std::wstring_view className,
                                    std::wstring_view accessName) const;
    const AccessType* getAccessType(std::int32_t accessID) const;
    /// 0 when the class is unknown or has no managed right.
    std::int32_t getMOManagedAccessID(std::int32_t typeID) const;

    // In load order.

    std::vector<SOType> classesOfSeries(std::int32_t seriesID) const;
    /// Without "*".
    std::vector<AccessType> accessesOf(SOClassType classType, std::wstring_view className) const;
    const std::deque<AccessType>& accesses() const { return m_accesses; }

private:
    struct Class {
        std::shared_ptr<SOType> type;
        std::vector<const AccessType*> accesses;
        WStringMap<const AccessType*> accessByName;
    };

    Class* findClass(SOClassType classType, std::wstring_view className) const;

    std::deque<Class> m_classes;
    std::deque<AccessType> m_accesses;
    WStringMap<std::vector<Class*>> m_classesByName;
    std::unordered_map<std::int32_t, const SOType*> m_classByID;
    std::unordered_map<std::int32_t, const AccessType*> m_accessByID;
    std::unordered_map<std::int32_t, std::int32_t> m_managedAccessByClass;
};

} // namespace Nerbsm
