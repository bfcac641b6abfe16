#pragma once

#include "idl/Security.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

/// What the sibling product offers this service. It is implemented and installed from outside.
class IfProductExtendAPI {
public:
    virtual ~IfProductExtendAPI() = default;

    /// Hands the product a plain password for the account, whose own password field is still encrypted. Gives 0, or
    /// the product's error code, or throws SM_WRONG_PASSWORD. It runs under `ConfigMutex`, so it must not call back.
    virtual int syncNEUserPassword(const PasswordString& password, const NEUser& user) = 0;
};

struct SMProductExtendAPISingleton : preinit_Singleton<IfProductExtendAPI> {};

} // namespace Nerbsm
