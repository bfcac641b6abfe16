#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

/// Answers whether an operator may perform accesses on objects. It keeps no audit record.
///
/// An answer has 1 (granted) or 0 for each request, in their order, and belongs to the caller. A request with the class
/// name "*" takes its class from its object; when that is unknown the whole call fails, except for the super user.
/// An exception that an operation does not name leaves as CORBA::UNKNOWN.
class AccessManagerImpl : public SMManagerBase {
public:
    /// Deletes the access engine.
    ~AccessManagerImpl() override;

    /// Creates and installs the access engine; `SUCCESS` or `FAILURE`.
    short init() const;

    /// These three throw SM_INVALID_TOKEN, SM_USER_LOCKED, and CORBA::PERSIST_STORE when grants cannot be loaded.
    /// A service token is granted everything here, even in restricted mode.
    CheckingResults* checkAccess(const SecurityToken& token, const AccessInfoSeq& requests);
    /// True when every request is granted.
    bool checkCombinedAccess(const SecurityToken& token, const AccessInfoSeq& requests);
    /// An item needs the access on the object and, unless the operator is an administrator, a right on the
    /// sub-resource.
    CheckingResults* checkSubResAccess(const SecurityToken& token, const char* objectID, const wchar_t* className,
                                       const SubResAccInfoSeq& items);

    /// These two take no token, and are for trusted callers. They throw SM_UNKNOWN_USER.
    CheckingResults* checkUserAccess(const wchar_t* userName, const AccessInfoSeq& requests);
    CheckingResults* checkAccessByUserID(std::uint32_t userID, const AccessInfoSeq& requests);

private:
    CheckingResults* do_checkAccess(const SecurityToken& token, const AccessInfoSeq& requests);
    bool do_checkCombinedAccess(const SecurityToken& token, const AccessInfoSeq& requests);
    CheckingResults* do_checkSubResAccess(const SecurityToken& token, const std::string& objectID,
                                          std::wstring_view className, const SubResAccInfoSeq& items);
    CheckingResults* do_checkUserAccess(const std::wstring& userName, const AccessInfoSeq& requests);
    CheckingResults* do_checkAccessByUserID(std::uint32_t userID, const AccessInfoSeq& requests);
};

struct AccessManagerSingleton : preinit_Singleton<AccessManagerImpl> {};

} // namespace Nerbsm
