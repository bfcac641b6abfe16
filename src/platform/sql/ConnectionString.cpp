#include "platform/sql/ConnectionString.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/sql/SAException.h"

namespace Nerb::Sql {
namespace {

using Options = std::unique_ptr<PQconninfoOption, decltype([](PQconninfoOption* options) { PQconninfoFree(options); })>;
using Buffer = std::unique_ptr<char, decltype([](char* memory) { PQfreemem(memory); })>;

constexpr std::string_view kMask = "...";
constexpr std::string_view kSchemeEnd = "://";
constexpr char kSecretOption[] = "*";
constexpr int kHexadecimal = 16;

/// libpq's complaint about a connection string quotes pieces of it, which can be pieces of a password. A piece may
/// hold quotes of its own, so the piece that a quote opens is the longest one that the connection string holds.
std::string withoutQuotesOf(const std::string& complaint, const std::string& connectionString)
{
    const auto isOwn = [&](std::string_view piece) {
        return !piece.empty() && piece != "=" && connectionString.find(piece) != std::string::npos;
    };
    std::string text;
    std::size_t copied = 0;
    for (std::size_t open = complaint.find('"'); open != std::string::npos; open = complaint.find('"', copied)) {
        std::size_t close = complaint.rfind('"');
        while (close > open && !isOwn(std::string_view(complaint).substr(open + 1, close - open - 1))) {
            close = complaint.rfind('"', close - 1);
        }
        text.append(complaint, copied, open + 1 - copied);
        copied = open + 1;
        if (close > open) {
            text.append(kMask).append("\"");
            copied = close + 1;
        }
    }
    return text.append(complaint, copied);
}

std::string firstLine(std::string_view text)
{
    return std::string(text.substr(0, text.find('\n')));
}

/// A value as a connection string spells it.
std::string spelled(std::string_view value)
{
    std::string text = "'";
    for (const char character : value) {
        if (character == '\'' || character == '\\') {
            text += '\\';
        }
        text += character;
    }
    return text + "'";
}

/// The options that `server` gives; unset ones have no value. Throws for a connection string that libpq cannot read.
Options given(const std::string& server)
{
    const std::string connectionString =
        isConnectionString(server) || server.empty() ? server : "host=" + spelled(server);
    char* complaint = nullptr;
    Options options(PQconninfoParse(connectionString.c_str(), &complaint));
    if (options == nullptr) {
        const Buffer owned(complaint);
        const std::string text = complaint == nullptr ? "out of memory" : firstLine(complaint);
        throw SAException("the connection string is not valid: " + withoutQuotesOf(text, connectionString));
    }
    return options;
}

const char* valueOf(const Options& options, std::string_view keyword)
{
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (keyword == option->keyword) {
            return option->val;
        }
    }
    return nullptr;
}

bool isUri(std::string_view server)
{
    return server.find(kSchemeEnd) != std::string_view::npos;
}

/// What stands where a password would in a URI or in `user:password@host`: after the user's ":" and before the last
/// "@", also where libpq reads it as something else. Empty for a connection string of keywords.
std::string_view credentialsOf(std::string_view server)
{
    std::size_t start = 0;
    if (isUri(server)) {
        start = server.find(kSchemeEnd) + kSchemeEnd.size();
    } else if (isConnectionString(server)) {
        return {};
    }
    const std::size_t at = server.rfind('@');
    const std::size_t colon = server.find(':', start);
    if (at == std::string_view::npos || at < start || colon == std::string_view::npos || colon > at) {
        return {};
    }
    return server.substr(colon + 1, at - colon - 1);
}

std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        unsigned value = 0;
        const char* digits = text.data() + at + 1;
        if (text[at] == '%' && at + 2 < text.size() &&
            std::from_chars(digits, digits + 2, value, kHexadecimal).ptr == digits + 2) {
            decoded += static_cast<char>(value);
            at += 2;
        } else {
            decoded += text[at];
        }
    }
    return decoded;
}

/// Texts that no message may show, wiped when they are no longer needed.
class Secrets {
public:
    ~Secrets()
    {
        for (std::string& secret : m_secrets) {
            wipe(secret);
        }
    }

    void add(std::string_view secret)
    {
        if (!secret.empty()) {
            m_secrets.emplace_back(secret);
        }
    }

    /// `text` with each whole occurrence of a secret replaced; with `inQuotesOnly`, only inside a double-quoted piece.
    /// libpq puts every value that it takes from a connection's options in double quotes; outside them stand its own
    /// words, the port (which it has checked is a number), numeric addresses, the system's words and the server's,
    /// which echo no password. Inside quotes an occurrence may be an echo, and is replaced; outside them it is the
    /// secret's text by chance, and stands: replacing it would garble libpq's words and name the secret by the gap, to
    /// anyone who knows those words.
    std::string masked(std::string_view text, bool inQuotesOnly) const
    {
        std::string shown;
        bool isQuoted = false;
        for (std::size_t at = 0; at < text.size();) {
            const std::string* found = nullptr;
            if (isQuoted || !inQuotesOnly) {
                for (const std::string& known : m_secrets) {
                    if (text.substr(at).starts_with(known) && (found == nullptr || known.size() > found->size())) {
                        found = &known;
                    }
                }
            }
            if (found != nullptr) {
                shown += kMask;
                at += found->size();
                continue;
            }
            isQuoted = isQuoted != (text[at] == '"');
            shown += text[at++];
        }
        return shown;
    }

private:
    std::vector<std::string> m_secrets;
};

/// What a pinned server keeps of an option that the server does not state: a value that differs from libpq's own
/// default, which came from the environment or from a service file, and the port even when it is libpq's own, so that
/// a PGPORT where the service runs cannot lead it to another server.
const char* keptValue(const PQconninfoOption& option)
{
    const bool isOwnDefault =
        option.val != nullptr && option.compiled != nullptr && std::strcmp(option.val, option.compiled) == 0;
    return isOwnDefault && std::string_view(option.keyword) != "port" ? nullptr : option.val;
}

/// The driver sets these itself: its database and encoding win always, its time-out over the environment's only.
bool isOverridden(std::string_view keyword, bool stated)
{
    return keyword == "dbname" || keyword == "client_encoding" || (keyword == "connect_timeout" && !stated);
}

/// `message`, which libpq gave about a connection to `address`, without its secrets.
std::string masked(std::string_view message, const Address& address, bool inQuotesOnly)
{
    Secrets secrets;
    secrets.add(address.password);
    const std::string_view credentials = credentialsOf(address.server);
    secrets.add(credentials);
    const Secret decoded(percentDecoded(credentials));
    secrets.add(decoded.text);
    try {
        const Options options = given(address.server);
        for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
            if (option->val != nullptr && std::string_view(option->dispchar) == kSecretOption) {
                secrets.add(option->val);
            }
        }
    } catch (const SAException&) {
        // libpq connects to no server that it cannot read: its complaint is that of `given`, which quotes nothing.
    }
    return secrets.masked(firstLine(message), inQuotesOnly);
}

} // namespace

bool isConnectionString(std::string_view server)
{
    return server.find('=') != std::string_view::npos || isUri(server);
}

void checkServer(const std::string& server)
{
    if (!isConnectionString(server)) {
        if (server.find('@') != std::string::npos) {
            throw SAException(
                "the server is not valid: a host name holds no \"@\"; give the user and the password apart, or as a "
                "URI: postgresql://user:password@host:port");
        }
        return;
    }
    const Options options = given(server);
    const char* host = valueOf(options, "host");
    if (host != nullptr && std::strchr(host, '@') != nullptr) {
        throw SAException(
            "the connection string is not valid: its host holds \"@\"; write an \"@\" of a password in a URI as %40");
    }
    if (isUri(server)) {
        const std::string_view rest = std::string_view(server).substr(server.find(kSchemeEnd) + kSchemeEnd.size());
        const std::size_t authorityEnd = std::min(rest.find('/'), rest.size());
        const std::string_view path = rest.substr(authorityEnd, rest.find('?', authorityEnd) - authorityEnd);
        if (rest.substr(0, authorityEnd).find('@') == std::string_view::npos &&
            path.find('@') != std::string_view::npos) {
            throw SAException(
                "the connection string is not valid: a URI's user and password end at its first \"/\"; write a \"/\" "
                "of a password in a URI as %2F");
        }
    }
}

std::string databaseNamedIn(const std::string& server)
{
    if (!isConnectionString(server)) {
        return {};
    }
    try {
        checkServer(server);
        const Options options = given(server);
        const char* named = valueOf(options, "dbname");
        return named == nullptr ? "" : named;
    } catch (const SAException&) {
        return {};
    }
}

std::string printableServer(const std::string& server)
{
    if (!isConnectionString(server) && server.find('@') == std::string::npos) {
        return server;
    }
    try {
        checkServer(server);
        std::string shown;
        const Options options = given(server);
        for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
            if (option->val != nullptr && std::string_view(option->dispchar) != kSecretOption) {
                shown.append(shown.empty() ? "" : " ").append(option->keyword).append("=").append(spelled(option->val));
            }
        }
        return masked(shown, {.server = server}, false);
    } catch (const SAException&) {
        return "(a connection string)";
    }
}

std::string withoutSecrets(std::string_view message, const Address& address)
{
    return masked(message, address, true);
}

Address pinned(Address address)
{
    checkServer(address.server);
    const Options explicitly = given(address.server);
    const Options defaults(PQconndefaults());
    std::string server;
    for (const PQconninfoOption* option = defaults.get(); option->keyword != nullptr; ++option) {
        const std::string_view keyword = option->keyword;
        const char* stated = valueOf(explicitly, keyword);
        const char* value = stated != nullptr ? stated : keptValue(*option);
        if (value == nullptr || isOverridden(keyword, stated != nullptr)) {
            continue;
        }
        if (keyword == "password" || keyword == "user") {
            std::string& member = keyword == "password" ? address.password : address.user;
            if (member.empty()) {
                member = value;
            }
            continue;
        }
        server.append(server.empty() ? "" : " ").append(keyword).append("=").append(spelled(value));
    }
    address.server = server;
    return address;
}

} // namespace Nerb::Sql
