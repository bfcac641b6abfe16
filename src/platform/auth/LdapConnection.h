#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/auth/IAuth.h"
#include "platform/os/Files.h"

struct ldap;

namespace Nerb {

/// One connection to a directory server, for one thread. No request waits longer than the time-out, and referrals
/// are not followed. Whatever goes wrong throws `Error`.
class LdapConnection {
public:
    struct Error : std::runtime_error {
        Error(AuthResult outcome, const std::string& text) : std::runtime_error(text), result(outcome) {}

        AuthResult result;
    };

    struct Server {
        std::string uri;
        std::string host;
        int port = 0;
        bool startsWithTls = false; ///< ldaps, as opposed to StartTLS
    };

    struct Options {
        std::chrono::seconds timeOut{};
        int pageSize = 0;
        std::string sourceAddress; ///< empty for any
        /// With this file the connection uses TLS, and the server's certificate and name are verified.
        std::string caCertFile;
        std::string certFile;
        std::string keyFile;
    };

    /// The TLS context of one set of options, made from their files at the first connection that needs it and then
    /// shared. Making one is costly: besides reading the files, the TLS library keeps a copy of the client's key and
    /// certificate for each context that it never frees.
    class TlsContext {
    public:
        /// The options must outlive the context.
        explicit TlsContext(const Options& options) : m_options(options) {}
        ~TlsContext();
        TlsContext(const TlsContext&) = delete;
        TlsContext& operator=(const TlsContext&) = delete;

        /// Gives the handle the context, which is made now if no earlier call made it. Throws `Error` when the files
        /// cannot be used, and a later call tries again.
        void lendTo(ldap* handle);

    private:
        const Options& m_options;
        std::mutex m_mutex;
        void* m_context = nullptr; ///< one reference, held by this object
    };

    struct Entry {
        std::string dn;
        /// The first value of each attribute that was asked for; empty when it has none.
        std::map<std::string, std::string> values;
    };

    /// Nothing unless it is an ldap or ldaps URI with a host.
    static std::optional<Server> parseServer(const std::string& uri);
    /// "(attribute=value)", in which no character of the value has a meaning.
    static std::string equals(const std::string& attribute, std::string_view value);

    /// The options must outlive the connection. With a CA's file in the options, the connection uses `tls`.
    LdapConnection(const Server& server, const Options& options, TlsContext& tls);

    /// False when the server refuses the credentials. The password must not be empty.
    [[nodiscard]] bool bind(const std::string& dn, std::string_view password);
    /// As the owner of the client certificate.
    void bindByCertificate();
    /// All matching entries at and below `base`, never just some.
    std::vector<Entry> search(const std::string& base, const std::string& filter,
                              const std::vector<std::string>& attributes);

private:
    struct Unbind {
        void operator()(ldap* handle) const;
    };

    void startTls(const Server& server, TlsContext& tls);
    /// Runs a request and gives its LDAP result, unless it takes too long.
    int timed(const auto& request);
    std::string searchPage(const std::string& base, const std::string& filter,
                           const std::vector<std::string>& attributes, const std::string& cookie,
                           std::vector<Entry>& entries);

    const Options& m_options;
    Descriptor m_socket; ///< the handle has a copy, which it may close at any time
    std::unique_ptr<ldap, Unbind> m_handle;
};

} // namespace Nerb
