#pragma once

// Tells clients whose rights a change has touched, so that they load them again. The caller holds both process-wide
// locks for writing.

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "idl/Security.h"

namespace Nerbsm {

/// The accesses of the groups have changed; nothing is sent for none. With `managedRight` the objects that they see
/// have changed too, and their users' time stamps advance. `operation` becomes the events' domain.
void sendAccUpdateAndMOUptateEvent(const std::list<std::int32_t>& groupIDs, std::int32_t sessionID,
                                   const std::wstring& operation, bool managedRight);

/// The two halves of that, each for its own groups: the objects that they see have changed, which advances their users'
/// time stamps, and their accesses have changed.
void sendDomainChangeEvent(const std::set<std::int32_t>& groupIDs, const std::wstring& operation,
                           std::int32_t sessionID);
void sendAccessUpdateEvent(const std::set<std::int32_t>& groupIDs, const std::wstring& operation,
                           std::int32_t sessionID);

enum class SOChange { Added, Removed };

/// Security objects, each with the name at its index, have come or gone. `groups` are those that see them, each with
/// the flag that its entry is to carry; their users' time stamps advance. `additionalUserID` is told as well unless it
/// is 0. With nobody to tell, the event is sent only when `forced`.
void sendSOChangeEvent(SOChange change, const std::map<std::int32_t, std::int16_t>& groups,
                       const std::vector<std::string>& oids, const std::vector<std::wstring>& names,
                       const std::vector<std::int32_t>& ssaGroupIDs, std::int32_t additionalUserID, bool forced);

/// The SSA part of an event: one record for each group, with only its id set.
CORBA::Any ssaInfoOf(const std::vector<std::int32_t>& groupIDs);

} // namespace Nerbsm
