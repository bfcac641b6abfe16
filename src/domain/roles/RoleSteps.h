#pragma once

// What the operations of the role manager share.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "db/engine/SetRecords.h"
#include "domain/roles/SMTovinManagerImpl.h"
#include "idl/Security.h"
#include "platform/log/Trace.h"

namespace Nerbsm {

inline constexpr char kApplicationPart[] = "_APP_";
inline constexpr char kManagedObjectPart[] = "_MO_";

/// The ids of a role's two operation sets; 0 for one that does not exist.
struct RoleSets {
    std::int32_t application = 0;
    std::int32_t managedObjects = 0;

    bool isComplete() const { return application != 0 && managedObjects != 0; }
};

/// Throws SM_DB_ERROR.
RoleSets findRoleSets(const std::string& role);
/// The role whose managed-object part has this name.
std::optional<std::string> roleOf(const std::wstring& operationSetName);

/// The stored device sets that mirror subnets, by id. Throws SM_DB_ERROR.
std::map<std::int32_t, S_DeviceSet> readSubnetSets();

/// Passes only the token of a live session, so no service token. Throws SM_INVALID_TOKEN.
void checkSessionToken(const SecurityToken& token);
/// Also demands the right to manage security. Throws SM_EXCEED_RIGHT.
void checkSecurityManager(const SecurityToken& token);

inline bool isMissing(const char* text)
{
    return !text || !*text;
}

/// In the list of `answering`: the result that an exception gives.
template <class E, SMTovinManagerImpl::Result result>
struct Gives {
    static bool applies(const CORBA::Exception& thrown) { return dynamic_cast<const E*>(&thrown) != nullptr; }
    static constexpr SMTovinManagerImpl::Result kResult = result;
};

/// The result of the work. An exception is traced, and gives the result listed for it or else `kFailure`.
template <class... Listed>
SMTovinManagerImpl::Result answering(const char* operation, auto&& work)
{
    SMTovinManagerImpl::Result result = SMTovinManagerImpl::kFailure;
    try {
        result = work();
    } catch (const CORBA::Exception& thrown) {
        SM_TRACE(Failure, "SMTovinManagerImpl::%s>>%s", operation, thrown._name());
        ((result = Listed::applies(thrown) ? Listed::kResult : result), ...);
    } catch (...) {
        SM_TRACE(Failure, "SMTovinManagerImpl::%s>>unknown exception", operation);
    }
    return result;
}

} // namespace Nerbsm
