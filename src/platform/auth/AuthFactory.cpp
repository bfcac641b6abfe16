/*
 * Picks the authenticator from auth.cfg and builds it. The constructors read their own files
 * inside the same try block, so a fault in any of these files ends in a warning and a null result.
 */
#include "platform/auth/AuthFactory.h"

#include "platform/auth/AuthFile.h"
#include "platform/auth/LdapAuth.h"
#include "platform/auth/RadiusAuth.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/log/Trace.h"

std::shared_ptr<IAuth> AuthFactory::makeAuth() const
{
    enum AuthType { kLdap = 0, kRadius = 1 };
    try {
        // Without a fallback, a missing AuthType is a fault too.
        if (Nerb::AuthFile(m_folder / "auth.cfg").number("AuthType", kLdap, kRadius) == kLdap) {
            return std::make_shared<Nerb::LdapAuth>(m_folder);
        }
        return std::make_shared<Nerb::RadiusAuth>(m_folder);
    } catch (const Nerb::AuthFile::Error& error) {
        SM_TRACE(Failure, "AuthFactory::createAuth>>%s", error.what());
        Nerb::warnOperator(std::string(error.what()) +
                           "; the service asks no LDAP or RADIUS server, so remote logins fail, until it is mended");
        return nullptr;
    }
}
