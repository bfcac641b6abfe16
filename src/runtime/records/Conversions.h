#pragma once

// Security objects and access requests between the IDL and the internal records.
//
// Inside the service the OID of an application's object is "<id of its class>#<OID>", at times followed by "@" and
// more; callers see the bare OID. A managed object has the same OID on both sides.

#include <string>
#include <string_view>

#include "idl/Security.h"
#include "runtime/records/GrantAccess.h"

namespace Nerbsm {

inline std::wstring IntToWstr(int value)
{
    return std::to_wstring(value);
}

/// The OID behind the id of its class; empty when the static-type cache does not know the class.
std::string getAppFullOID(std::string_view oid, SMGlobalInfo::SOClassType classType, std::wstring_view className);
/// The internal OID; empty for an unknown application class.
std::string getIOID(SMGlobalInfo::SOClassType classType, std::wstring_view className, std::string_view oid);
/// The bare OID of an application's object.
std::string getAppOID(std::string_view fullOID);

inline bool isValidSOName(std::string_view name)
{
    return DomainSO::isValidSOName(name);
}

SecurityObjType SecurityObjectToSecurityObjType(const SecurityObject& object);
/// An undecided request, with the internal OID.
GrantAccess AccessInfoToGrantAccess(const AccessInfo& request);

/// The request's entry in `CheckingResults`.
inline CORBA::Short GrantAccessToCORBAShort(const GrantAccess& request)
{
    return request.getAccess().getgrantFlag() ? 1 : 0;
}

SecurityObject getCSecurityObject(const DomainSO& object);
/// The names of the groups come from the relation cache.
AuthInfo getCAuthInfo(const Access& access);

} // namespace Nerbsm
