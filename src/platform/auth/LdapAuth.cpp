/*
 * Checks remote logins against a directory and lists its groups. The constructor turns two files
 * into servers, options and a schema. Each public call then passes its work to ask, which
 * connects, binds with the service's own identity and runs it. A login searches for the user's
 * entry, reads his groups, and binds again as him on the same connection to prove the password.
 */
#include "platform/auth/LdapAuth.h"

#include "platform/auth/AuthFile.h"
#include "platform/log/Trace.h"

namespace Nerb {

std::string LdapAuth::Kind::filter(const std::string& condition) const
{
    // With a condition for uid the result has the form (&(objectClass=...)(uid=...)); without one
    // the "&" has a single term, which is still a valid filter.
    return "(&" + LdapConnection::equals("objectClass", objectClass) + condition + ')';
}

LdapAuth::LdapAuth(const std::filesystem::path& folder)
{
    readConnection(AuthFile(folder / "ldapAuth.cfg"));
    readSchema(AuthFile(folder / "ldapSchema.cfg"));
}

void LdapAuth::readConnection(const AuthFile& file)
{
    enum BindType { kPlain = 1, kCertificates = 2 };
    const bool secured = file.number("LDAPBindType", kPlain, kCertificates) == kCertificates;
    for (const std::string& uri : file.words("ServerURI")) {
        const auto server = LdapConnection::parseServer(uri);
        // An ldaps URI needs the certificates that LDAPBindType 2 brings. A plain ldap URI is fine
        // with either type: with 2 the connection is upgraded by StartTLS.
        if (!server || (server->startsWithTls && !secured)) {
            file.refuse("ServerURI", "must list ldap URIs or, with LDAPBindType 2, ldaps URIs");
        }
        m_servers.push_back(*server);
    }
    m_options.timeOut = std::chrono::seconds(file.number("Timeout", 1, 30, 3));
    m_options.pageSize = file.number("PageSize", 1, 10000, 500);
    m_options.sourceAddress = file.text("TerminalAddress");
    if (secured) {
        m_options.caCertFile = file.path("CACertFile");
        m_options.certFile = file.path("CertFile");
        m_options.keyFile = file.path("KeyFile");
        // LdapConnection takes an empty caCertFile to mean no TLS, so without this check a secured
        // configuration would talk in clear text.
        if (m_options.caCertFile.empty()) {
            file.refuse("CACertFile", "is missing");
        }
    }
    m_bindDN = file.text("BindDN");
    // A BindDN demands a password, because a bind with a name and an empty password may count as
    // anonymous.
    if (!m_bindDN.empty()) {
        m_bindPassword.text = file.required("BindPassword");
    }
}

void LdapAuth::readSchema(const AuthFile& file)
{
    m_users = {file.required("UserBaseDN"), file.text("UserObjectClass", "inetOrgPerson"),
               file.text("UserNameAttribute", "uid"), file.text("UserDescAttribute", "description")};
    m_groups = {file.required("GroupBaseDN"), file.text("GroupObjectClass", "groupOfNames"),
                file.text("GroupNameAttribute", "cn"), file.text("GroupDescAttribute", "description")};
    m_fullNameAttribute = file.text("UserFullNameAttribute", "cn");
    m_memberAttribute = file.text("GroupMemberAttribute", "member");
    m_membersAreNames = file.number("GroupMemberIsName", 0, 1, 0) == 1;
}

AuthResult LdapAuth::ask(const std::function<AuthResult(LdapConnection&)>& work) const
{
    // The servers are tried in the order of ServerURI. Only Unreachable moves on to the next; any
    // other error is final, so a server that refuses is not bypassed. An expiry in the middle of
    // `work` runs it again from the start on the next server, so `work` must change the caller's
    // data only after its last request.
    for (const LdapConnection::Server& server : m_servers) {
        try {
            LdapConnection connection(server, m_options, m_tls);
            // A BindDN takes precedence over the certificate. With neither, the search runs as
            // anonymous.
            if (m_bindDN.empty() && !m_options.certFile.empty()) {
                connection.bindByCertificate();
            } else if (!m_bindDN.empty() && !connection.bind(m_bindDN, m_bindPassword.text)) {
                // The refused password is the service's own, so it must not be reported as the
                // user's mistake.
                throw LdapConnection::Error(AuthResult::BadConfiguration, "BindDN or BindPassword is refused");
            }
            return work(connection);
        } catch (const LdapConnection::Error& error) {
            SM_TRACE(Failure, "LdapAuth>>%s", error.what());
            if (error.result != AuthResult::Unreachable) {
                return error.result;
            }
        }
    }
    return AuthResult::Unreachable;
}

AuthResult LdapAuth::authenticate(const Credentials& credentials, Attributes& attributes)
{
    // A server would take an empty password as an anonymous bind, and succeed.
    if (credentials.user.empty() || credentials.secret.empty()) {
        return AuthResult::WrongPassword;
    }
    return ask([&](LdapConnection& connection) {
        const auto found =
            connection.search(m_users.base, m_users.filter(LdapConnection::equals(m_users.name, credentials.user)),
                              {m_users.name, m_users.description, m_fullNameAttribute});
        // With two or more matches it is unclear whose password to check, so the login is refused
        // without trying one.
        if (found.size() != 1) {
            return found.empty() ? AuthResult::UnknownUser : AuthResult::UnknownOrWrong;
        }
        const LdapConnection::Entry& user = found.front();
        // The user himself may lack the right to read groups, so they come first.
        const std::string groups = groupsOf(connection, user);
        // From here the connection acts as the user and no longer as the service.
        if (!connection.bind(user.dn, credentials.secret)) {
            return AuthResult::WrongPassword;
        }
        // The lookups by at() cannot fail, since search fills in each attribute it was asked for,
        // with empty text where the entry has none.
        attributes = {{AuthAttribute::kFullName, user.values.at(m_fullNameAttribute)},
                      {AuthAttribute::kDescription, user.values.at(m_users.description)},
                      {AuthAttribute::kGroups, groups}};
        return AuthResult::Success;
    });
}

std::string LdapAuth::groupsOf(LdapConnection& connection, const LdapConnection::Entry& user) const
{
    // Groups list their members either by plain name or by the full DN, and the filter must
    // compare with the same form.
    const std::string& member = m_membersAreNames ? user.values.at(m_users.name) : user.dn;
    std::string names;
    for (const auto& group : connection.search(
             m_groups.base, m_groups.filter(LdapConnection::equals(m_memberAttribute, member)), {m_groups.name})) {
        // A name with the separator would pass for two other groups.
        const std::string& name = group.values.at(m_groups.name);
        if (!name.empty() && name.find(AuthAttribute::kGroupSeparator) == name.npos) {
            names += name + AuthAttribute::kGroupSeparator;
        }
    }
    // Drops the last separator: "a:b:" becomes "a:b". With no groups, size() - 1 wraps to npos and
    // the result is empty.
    return names.substr(0, names.size() - 1);
}

AuthResult LdapAuth::searchGroups(std::vector<Attributes>& groups)
{
    return ask([&](LdapConnection& connection) {
        // search returns after the last page or throws, so the caller's list gets all groups or
        // stays as it was.
        for (const auto& group :
             connection.search(m_groups.base, m_groups.filter(), {m_groups.name, m_groups.description})) {
            groups.push_back({{AuthAttribute::kGroupName, group.values.at(m_groups.name)},
                              {AuthAttribute::kGroupDescription, group.values.at(m_groups.description)}});
        }
        return AuthResult::Success;
    });
}

} // namespace Nerb
