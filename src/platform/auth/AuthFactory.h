#pragma once

#include <filesystem>
#include <memory>

#include "platform/auth/IAuth.h"

/// Makes the authenticator that the files of a folder describe.
class AuthFactory {
public:
    explicit AuthFactory(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    virtual ~AuthFactory() = default;

    /// Reads the files, but contacts no server. False, with the reason in the trace, when they describe no
    /// authenticator. Call it before the factory is shared.
    bool createAuth()
    {
        m_auth = makeAuth();
        return m_auth != nullptr;
    }

    /// Null unless `createAuth` has succeeded. It may outlive the factory.
    std::shared_ptr<IAuth> getAuth() const { return m_auth; }

protected:
    /// LDAP or RADIUS, as auth.cfg says.
    virtual std::shared_ptr<IAuth> makeAuth() const;

private:
    std::filesystem::path m_folder;
    std::shared_ptr<IAuth> m_auth;
};
