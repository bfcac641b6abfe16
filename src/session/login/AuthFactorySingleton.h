#pragma once

#include <memory>

#include "platform/auth/AuthFactory.h"

namespace Nerbsm {

/// Holds the process-wide factory of remote authenticators. Unlike the other holders it may be used while its object
/// is being replaced: a login or an accounting request keeps the authenticator with which it began.
class AuthFactorySingleton {
public:
    /// Installs a factory on the installation's security folder. False when it has no authenticator to give.
    static bool create();
    /// Installs any factory, after calling its `createAuth`, whose result this is.
    static bool init(std::unique_ptr<AuthFactory> factory);
    static void destroy();

    /// Null without a factory or an authenticator.
    static std::shared_ptr<IAuth> getAuth();
};

} // namespace Nerbsm
