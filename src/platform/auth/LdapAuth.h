#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/auth/IAuth.h"
#include "platform/auth/LdapConnection.h"
#include "platform/crypto/Crypto.h"

namespace Nerb {

class AuthFile;

/// Finds a user in a directory, reads his groups, and proves the password by binding as him. Each call has a
/// connection of its own, to the first server that can be reached.
class LdapAuth : public IAuth {
public:
    /// Reads ldapAuth.cfg and ldapSchema.cfg. Throws `AuthFile::Error`.
    explicit LdapAuth(const std::filesystem::path& folder);

    AuthResult authenticate(const Credentials& credentials, Attributes& attributes) override;
    AuthResult searchGroups(std::vector<Attributes>& groups) override;

private:
    /// Where the entries of one kind are, and what their attributes are called.
    struct Kind {
        std::string base;
        std::string objectClass;
        std::string name;
        std::string description;

        std::string filter(const std::string& condition = {}) const;
    };

    void readConnection(const AuthFile& file);
    void readSchema(const AuthFile& file);

    /// Runs `work` on a connection that may search.
    AuthResult ask(const std::function<AuthResult(LdapConnection&)>& work) const;
    std::string groupsOf(LdapConnection& connection, const LdapConnection::Entry& user) const;

    std::vector<LdapConnection::Server> m_servers;
    LdapConnection::Options m_options;
    mutable LdapConnection::TlsContext m_tls{m_options};
    std::string m_bindDN;
    Secret m_bindPassword;

    Kind m_users;
    Kind m_groups;
    std::string m_fullNameAttribute;
    std::string m_memberAttribute;
    bool m_membersAreNames = false;
};

} // namespace Nerb
