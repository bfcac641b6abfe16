#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/os/RWLock.h"
#include "runtime/StringMap.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

/// The accesses that may still be granted in restricted mode. Thread-safe; names are compared exactly.
class AllowList {
public:
    /// Replaces the list by the one in the platform's settings. False, with the list empty, when they cannot be read.
    bool load();

    bool allows(SMGlobalInfo::SOClassType classType, std::wstring_view className, std::wstring_view accessName) const;

private:
    /// Access names by class name. The access "*" stands for every access of its class.
    using Accesses = WStringMap<std::set<std::wstring, std::less<>>>;

    mutable RWLock m_lock;
    Accesses m_managedObjects; ///< here the class "*" stands for every class
    Accesses m_applications;
};

} // namespace Nerbsm
