#pragma once

#include <cstdint>
#include <string>

#include "db/engine/UserRecords.h"
#include "idl/Security.h"

namespace Nerbsm {

class SMConfigUtility {
public:
    struct CheckedUser {
        SMUserInfo record;
        std::int32_t passwordExpiry = 0;
        bool passwordCorrect = false; ///< Never for an empty password.
    };

    /// Loads the user's cached record and checks the password against it, one caller at a time. Whether the account
    /// may be used is not decided here. Throws SM_UNKNOWN_USER, after as much work as a wrong password takes. A caller
    /// that has hashed with `LoginHashes` first hashes nothing here while the stored form is the one it hashed.
    static CheckedUser checkUser(const std::wstring& userName, const PasswordString& password);
};

} // namespace Nerbsm
