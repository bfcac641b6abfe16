/*
 * Builds the records and sequences that the domain manager takes for device sets and operation
 * sets, and makes filled sets in one step. A new set is created first, and its members or accesses
 * are then added under the ID that the manager returned. That ID can go on to pairOfSets to form a
 * grant.
 */
#pragma once

// Steps of stories about device sets and operation sets.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/DomainManagerImpl.h"
#include "support/Service.h"

namespace Nerbsm::Testing {

inline constexpr std::int32_t kDefaultDeviceSetID = 31;
inline constexpr std::int32_t kDefaultMOOperationSetID = 41;
inline constexpr std::int32_t kMOSeries = 1;
inline constexpr std::int32_t kAppSeries = 2;

inline longSeq ids(const std::vector<std::int32_t>& values)
{
    return toSequence<longSeq>(values);
}

inline stringSeq texts(const std::vector<std::string>& values)
{
    return toSequence<stringSeq>(values);
}

/// Enough to create an ordinary set, or with `setID` to name one.
inline DeviceSet deviceSetRecord(const std::wstring& name, std::int32_t setID = 0)
{
    return {setID, kMOSeries, name.c_str(), L"", 0, "", ""};
}

inline OperationSet operationSetRecord(const std::wstring& name, SecurityObjectType type = SO_MO,
                                       std::int32_t setID = 0)
{
    // The series follows from the type: SO_MO gives 1, and every other type gives 2.
    return {setID, type == SO_MO ? kMOSeries : kAppSeries, type, name.c_str(), L""};
}

inline std::int32_t newDeviceSet(const SecurityToken& token, const std::wstring& name,
                                 const std::vector<std::string>& oids = {})
{
    const std::int32_t setID = DomainManagerSingleton::instance()->createDeviceSet(token, deviceSetRecord(name));
    // Also called without oids, with an empty sequence then; the set must exist by now, as its ID
    // comes from the call above.
    DomainManagerSingleton::instance()->addMembersOfDeviceSet(token, setID, texts(oids));
    return setID;
}

inline std::int32_t newOperationSet(const SecurityToken& token, const std::wstring& name,
                                    const std::vector<std::int32_t>& accessIDs = {}, SecurityObjectType type = SO_MO)
{
    const DomainManagerImpl& manager = *DomainManagerSingleton::instance();
    const std::int32_t setID = manager.createOperationSet(token, operationSetRecord(name, type));
    manager.addAccessOfOperationSet(token, setID, ids(accessIDs));
    return setID;
}

/// The grant of one operation set on one device set.
inline DevOprAccStruct pairOfSets(std::int32_t deviceSetID, std::int32_t operationSetID)
{
    DevOprAccStruct grants{};
    // Only this relation is filled. For sets 31 and 41 it gets one entry, device set 31 with the
    // list {41}.
    append(grants.DevMOOprRelation, MOOprDevRelation{deviceSetID, ids({operationSetID})});
    return grants;
}

} // namespace Nerbsm::Testing
