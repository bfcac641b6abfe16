/*
 * Carries one LDAP session: connect, optional TLS, binds and paged searches. The constructor makes
 * the TCP connection itself and hands a duplicate of it to libldap; m_socket stays behind so that
 * timed can cut off a request that takes too long. TLS is set up before the constructor returns,
 * so a bind cannot precede it. Failures become Error with an AuthResult, and the choice matters:
 * Unreachable lets the caller try another server, the others do not. One TlsContext serves many
 * connections and guards itself with a mutex.
 */
#include "platform/auth/LdapConnection.h"

#include <fcntl.h>
#include <ldap.h>
#include <openldap.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "platform/auth/Addresses.h"
#include "platform/crypto/Crypto.h"

// Exported by libldap but declared only in its private headers: it drops one reference to a TLS context.
extern "C" void ldap_pvt_tls_ctx_free(void* context);

namespace Nerb {
namespace {

using Error = LdapConnection::Error;

// Makes a stateless deleter out of a C release function, so that Owned frees library memory on
// every path, exceptions included.
template <auto release>
struct Release {
    void operator()(auto* object) const { release(object); }
};
template <class T, auto release>
using Owned = std::unique_ptr<T, Release<release>>;

// Turns a library code into an Error; `otherwise` says what the failure means to the login.
void require(int code, AuthResult otherwise, const std::string& step)
{
    if (code != LDAP_SUCCESS) {
        throw Error(otherwise, step + ": " + ldap_err2string(code));
    }
}

berval bytesOf(std::string_view text)
{
    // The result points into `text`, which must outlive it. berval has no const form, hence the
    // cast.
    return {text.size(), const_cast<char*>(text.data())};
}

// The library reports a bad certificate just as a server that is down, so the connection is made here.
int connectTo(const LdapConnection::Server& server, const LdapConnection::Options& options)
{
    const bool bound = !options.sourceAddress.empty();
    const Addresses source =
        bound ? resolve(options.sourceAddress, 0, SOCK_STREAM) : Addresses(nullptr, ::freeaddrinfo);
    // A socket bound to a source address reaches only targets of the same family, so the lookup is
    // narrowed to it.
    const Addresses targets = resolve(server.host, server.port, SOCK_STREAM, source ? source->ai_family : AF_UNSPEC);
    for (const addrinfo* target = targets.get(); target; target = target->ai_next) {
        const Descriptor socket(::socket(target->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // This ends the loop, because another target or server would not cure a wrong
        // TerminalAddress, and Unreachable would open the way to the local password.
        if (bound && (!source || ::bind(socket.get(), source->ai_addr, source->ai_addrlen) != 0)) {
            throw Error(AuthResult::BadConfiguration, "TerminalAddress is no address of this machine");
        }
        const timeval limit{options.timeOut.count(), 0}; // bounds connecting as well as sending
        // Each address has the full time-out: three silent ones at 3 seconds take about 9.
        if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
            ::connect(socket.get(), target->ai_addr, target->ai_addrlen) == 0) {
            // `socket` closes its own descriptor on return, so the caller gets a duplicate.
            return ::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0);
        }
    }
    throw Error(AuthResult::Unreachable, "no connection to " + server.uri);
}

LdapConnection::Entry readEntry(LDAP* handle, LDAPMessage* message, const std::vector<std::string>& attributes)
{
    const Owned<char, ldap_memfree> dn(ldap_get_dn(handle, message));
    LdapConnection::Entry entry{dn ? dn.get() : "", {}};
    for (const std::string& attribute : attributes) {
        const Owned<berval*, ldap_value_free_len> values(ldap_get_values_len(handle, message, attribute.c_str()));
        const berval* first = values ? *values : nullptr;
        // Takes the first value by its length. A missing attribute becomes empty text, so the map
        // has a key for each name asked for.
        entry.values[attribute] = first ? std::string(first->bv_val, first->bv_len) : "";
    }
    return entry;
}

/// Empty after the last page, and from a server that does not page.
std::string cookieOfNextPage(LDAP* handle, LDAPMessage* answer)
{
    LDAPControl** controls = nullptr;
    // The final false leaves the message to the caller, who owns it.
    require(ldap_parse_result(handle, answer, nullptr, nullptr, nullptr, nullptr, &controls, false),
            AuthResult::SearchFailed, "reading the result");
    const Owned<LDAPControl*, ldap_controls_free> owner(controls);
    LDAPControl* paging = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr);
    if (!paging) {
        return {};
    }
    ber_int_t estimate = 0;
    berval cookie{};
    require(ldap_parse_pageresponse_control(handle, paging, &estimate, &cookie), AuthResult::SearchFailed, "paging");
    // The library allocated the cookie, so it is freed here once copied.
    const Owned<char, ber_memfree> bytes(cookie.bv_val);
    return bytes ? std::string(cookie.bv_val, cookie.bv_len) : "";
}

// The context's settings, and the check of the server's name, which each handle makes with its own settings.
void setTlsOptions(LDAP* handle, const LdapConnection::Options& options)
{
    const auto set = [&](int option, const void* value) {
        if (ldap_set_option(handle, option, value) != LDAP_OPT_SUCCESS) {
            throw Error(AuthResult::BadConfiguration, "the certificate files cannot be used");
        }
    };
    // The handshake fails unless the server shows a certificate that the configured CA vouches
    // for.
    const int verify = LDAP_OPT_X_TLS_HARD;
    const int oldest = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
    set(LDAP_OPT_X_TLS_REQUIRE_CERT, &verify);
    set(LDAP_OPT_X_TLS_PROTOCOL_MIN, &oldest);
    set(LDAP_OPT_X_TLS_CACERTFILE, options.caCertFile.c_str());
    // A client certificate is optional; without it just the server proves who it is.
    if (!options.certFile.empty()) {
        set(LDAP_OPT_X_TLS_CERTFILE, options.certFile.c_str());
        set(LDAP_OPT_X_TLS_KEYFILE, options.keyFile.c_str());
    }
}

} // namespace

LdapConnection::TlsContext::~TlsContext()
{
    if (m_context) {
        ldap_pvt_tls_ctx_free(m_context);
    }
}

void LdapConnection::TlsContext::lendTo(ldap* handle)
{
    // Logins run in parallel, and the first one makes the context while the others wait. Later
    // calls reuse it.
    const std::lock_guard lock(m_mutex);
    if (!m_context) {
        // A handle that never connects makes the context; reading it back adds the reference that this object keeps.
        LDAP* maker = nullptr;
        require(ldap_initialize(&maker, nullptr), AuthResult::BadConfiguration, "making a TLS context");
        const std::unique_ptr<ldap, Unbind> owner(maker);
        setTlsOptions(maker, m_options);
        // Zero asks for a client's context. It is made after setTlsOptions because it takes up the
        // options set until then.
        const int asServer = 0;
        if (ldap_set_option(maker, LDAP_OPT_X_TLS_NEWCTX, &asServer) != LDAP_OPT_SUCCESS ||
            ldap_get_option(maker, LDAP_OPT_X_TLS_CTX, &m_context) != LDAP_OPT_SUCCESS) {
            // Keeps the object in its unmade state, so the next call tries again.
            m_context = nullptr;
            throw Error(AuthResult::BadConfiguration, "the certificate files cannot be used");
        }
    }
    setTlsOptions(handle, m_options);
    if (ldap_set_option(handle, LDAP_OPT_X_TLS_CTX, m_context) != LDAP_OPT_SUCCESS) {
        throw Error(AuthResult::BadConfiguration, "the TLS context cannot be used");
    }
}

void LdapConnection::Unbind::operator()(ldap* handle) const
{
    ldap_unbind_ext(handle, nullptr, nullptr);
}

std::optional<LdapConnection::Server> LdapConnection::parseServer(const std::string& uri)
{
    LDAPURLDesc* parsed = nullptr;
    if (ldap_url_parse(uri.c_str(), &parsed) != LDAP_URL_SUCCESS) {
        return std::nullopt;
    }
    const Owned<LDAPURLDesc, ldap_free_urldesc> owner(parsed);
    const std::string_view scheme = parsed->lud_scheme;
    if ((scheme != "ldap" && scheme != "ldaps") || !parsed->lud_host) {
        return std::nullopt;
    }
    return Server{uri, parsed->lud_host, parsed->lud_port, scheme == "ldaps"};
}

std::string LdapConnection::equals(const std::string& attribute, std::string_view value)
{
    std::string filter = '(' + attribute + '=';
    // Every byte is written in hex, so brackets, stars and backslashes in a login name cannot
    // alter the filter: equals("uid", "a(") gives (uid=\61\28). The attribute goes in as it is and
    // must therefore come from the configuration.
    for (const char& byte : value) {
        filter += '\\' + toHex({&byte, 1});
    }
    return filter + ')';
}

// The library's own time-outs cover neither the TLS handshake nor an answer that stops halfway.
int LdapConnection::timed(const auto& request)
{
    bool expired = false;
    // The watchdog sleeps until it is told to stop or the time is up. In the second case it shuts
    // the reading side of the socket; the library's duplicate shares that socket, so its blocked
    // read ends and the request returns.
    std::jthread watchdog([&](const std::stop_token& answered) {
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait_for(lock, answered, m_options.timeOut, [] { return false; });
        expired = !answered.stop_requested();
        if (expired) {
            ::shutdown(m_socket.get(), SHUT_RD);
        }
    });
    const int code = request();
    // Assigning an empty thread asks the old one to stop and joins it, so `expired` can be read
    // without a lock.
    watchdog = {};
    // Comes before the code is looked at: after a shutdown the library reports some other error,
    // which the caller would take for a refusal.
    if (expired) {
        throw Error(AuthResult::Unreachable, "no answer in time");
    }
    return code;
}

LdapConnection::LdapConnection(const Server& server, const Options& options, TlsContext& tls)
    : m_options(options), m_socket(connectTo(server, options))
{
    LDAP* handle = nullptr;
    // The library closes the descriptor it is given, so it gets a duplicate and m_socket stays
    // valid for the watchdog.
    require(ldap_init_fd(::fcntl(m_socket.get(), F_DUPFD_CLOEXEC, 0), LDAP_PROTO_TCP, server.uri.c_str(), &handle),
            AuthResult::BadConfiguration, "opening " + server.uri);
    m_handle.reset(handle);

    const int version = LDAP_VERSION3;
    ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Following a referral would make the library open connections of its own, outside connectTo
    // and the watchdog.
    ldap_set_option(handle, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(handle, LDAP_OPT_RESTART, LDAP_OPT_ON);
    if (!options.caCertFile.empty()) {
        startTls(server, tls);
    }
}

void LdapConnection::startTls(const Server& server, TlsContext& tls)
{
    LDAP* handle = m_handle.get();
    tls.lendTo(handle);
    // An ldaps server expects the handshake at once, an ldap server first a StartTLS request. A
    // failed handshake counts as bad configuration, so it cannot lead to the local password; an
    // expiry still counts as Unreachable.
    require(timed([&] {
                return server.startsWithTls ? ldap_install_tls(handle) : ldap_start_tls_s(handle, nullptr, nullptr);
            }),
            AuthResult::BadConfiguration, "TLS with " + server.uri);
}

bool LdapConnection::bind(const std::string& dn, std::string_view password)
{
    berval credentials = bytesOf(password);
    const int code = timed([&] {
        return ldap_sasl_bind_s(m_handle.get(), dn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
    });
    // False means just that the name or password is wrong; other failures throw. The password must
    // not be empty, which both callers ensure.
    if (code == LDAP_INVALID_CREDENTIALS) {
        return false;
    }
    require(code, AuthResult::BadConfiguration, "binding as " + dn);
    return true;
}

void LdapConnection::bindByCertificate()
{
    // EXTERNAL takes the identity from the client certificate of the TLS session, so the empty
    // credentials ask for no other.
    berval none = bytesOf("");
    require(timed([&] { return ldap_sasl_bind_s(m_handle.get(), "", "EXTERNAL", &none, nullptr, nullptr, nullptr); }),
            AuthResult::BadConfiguration, "binding by certificate");
}

std::vector<LdapConnection::Entry> LdapConnection::search(const std::string& base, const std::string& filter,
                                                          const std::vector<std::string>& attributes)
{
    std::vector<Entry> entries;
    std::string cookie;
    // An empty cookie stands for both the first page and the end, hence the check after the call.
    // With a page size of 500, 1200 entries take three rounds.
    do {
        cookie = searchPage(base, filter, attributes, cookie, entries);
    } while (!cookie.empty());
    return entries;
}

std::string LdapConnection::searchPage(const std::string& base, const std::string& filter,
                                       const std::vector<std::string>& attributes, const std::string& cookie,
                                       std::vector<Entry>& entries)
{
    LDAP* handle = m_handle.get();
    berval position = bytesOf(cookie);
    LDAPControl* controls[] = {nullptr, nullptr};
    // The control is not critical, so a server that cannot page may ignore it and send everything
    // in one answer.
    require(ldap_create_page_control(handle, m_options.pageSize, &position, false, controls), AuthResult::SearchFailed,
            "paging");
    const Owned<LDAPControl, ldap_control_free> paging(controls[0]);
    std::vector<char*> names;
    for (const std::string& attribute : attributes) {
        names.push_back(const_cast<char*>(attribute.c_str()));
    }
    // The library finds the end of the list by this null.
    names.push_back(nullptr);

    Owned<LDAPMessage, ldap_msgfree> answer;
    const int code = timed([&] {
        LDAPMessage* messages = nullptr;
        const int result = ldap_search_ext_s(handle, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), names.data(),
                                             false, controls, nullptr, nullptr, LDAP_NO_LIMIT, &messages);
        // Taken over before the code is checked, since a failed search may also return messages
        // that need freeing.
        answer.reset(messages);
        return result;
    });
    // A search cut short by a server's size limit has an error code too, so a partial list does
    // not pass for a full one.
    require(code, AuthResult::SearchFailed, "searching " + base);

    for (LDAPMessage* entry = ldap_first_entry(handle, answer.get()); entry; entry = ldap_next_entry(handle, entry)) {
        entries.push_back(readEntry(handle, entry, attributes));
    }
    return cookieOfNextPage(handle, answer.get());
}

} // namespace Nerb
