/*
 * Checks passwords and reports sessions over RADIUS, one UDP exchange per call. The constructor
 * fills the settings from two files, and the other methods only read them. Logins and accounting
 * reports take the same path: `newRequest` starts a packet, the caller adds attributes, `exchange`
 * seals and sends it, and `Request::verify` must accept the answer before its content counts. A
 * login's Class values leave here as hexadecimal text, and `account` turns text of that form back
 * into bytes.
 */
#include "platform/auth/RadiusAuth.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <ranges>

#include "platform/auth/Addresses.h"
#include "platform/auth/AuthFile.h"
#include "platform/config/SysConfigure.h"
#include "platform/log/Trace.h"
#include "platform/os/Files.h"

namespace Nerb {
namespace {

using namespace Radius;

/// Between the Class attributes of one login, each of which is written in hexadecimal.
constexpr char kClassSeparator = '.';
/// The Acct-Terminate-Cause "Admin-Reboot".
constexpr std::uint32_t kServiceStopped = 7;

// Puts a separator after every value and then cuts the last one off. Without values, `size() - 1`
// wraps round to the largest number, and `substr` of the empty text still gives an empty text.
std::string joined(const std::vector<std::string>& values, char separator)
{
    std::string text;
    for (const std::string& value : values) {
        text += value + separator;
    }
    return text.substr(0, text.size() - 1);
}

/// Nothing when the time runs out or the port is closed. The time is the network's, which no test can advance.
std::optional<std::string> awaitAnswer(const Descriptor& socket, const Request& request, std::chrono::seconds timeOut)
{
    using namespace std::chrono;
    // A fixed end, so that datagrams which do not answer the request cannot prolong the wait.
    const auto deadline = steady_clock::now() + timeOut;
    // Rounded up, since a remaining 0.4 ms cut to 0 would end the wait too early.
    for (milliseconds left = timeOut; left > 0ms; left = ceil<milliseconds>(deadline - steady_clock::now())) {
        pollfd readable{socket.get(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        std::string datagram(kLongestPacket, '\0');
        // Even after `poll` reports data, a plain `recv` can block, because the kernel may drop a
        // datagram with a bad checksum. EAGAIN then leaves an empty datagram, which answers
        // nothing, and the wait goes on.
        const ssize_t size = ::recv(socket.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
        // On a connected UDP socket a closed port shows up here as ECONNREFUSED, so waiting any
        // longer is pointless.
        if (size < 0 && errno != EAGAIN) {
            break;
        }
        datagram.resize(std::max<ssize_t>(size, 0));
        if (request.isAddressedBy(datagram)) {
            return datagram;
        }
    }
    return std::nullopt;
}

} // namespace

RadiusAuth::RadiusAuth(const std::filesystem::path& folder)
{
    readServers(AuthFile(folder / "radiusAuth.cfg"));
    readAttributes(AuthFile(folder / "radiusAttr.cfg"));
}

void RadiusAuth::readServers(const AuthFile& file)
{
    m_servers = file.words("Server");
    m_authPort = file.number("AuthPort", 1, UINT16_MAX, 1812);
    m_accountingPort = file.number("AcctPort", 1, UINT16_MAX, 1813);
    m_secret.text = file.required("SharedSecret");
    m_signedMessages = file.number("MessageAuthenticator", 0, 1, 0) == 1;
    m_timeOut = std::chrono::seconds(file.number("Timeout", 1, 30, 3));
    m_retries = file.number("Retries", 0, 5, 1);
    m_nasAddress = file.text("NASIP");
}

void RadiusAuth::readAttributes(const AuthFile& file)
{
    m_vendor = file.number("VendorID", 0, INT32_MAX, 0);
    for (const auto& [key, name] : std::map<std::string, std::string>{{"UserGroups", AuthAttribute::kGroups},
                                                                      {"UserFullName", AuthAttribute::kFullName},
                                                                      {"UserDesc", AuthAttribute::kDescription}}) {
        // The number 0 means that no RADIUS attribute carries this one; it then gets no entry and
        // is not reported at login.
        if (const int number = file.number(key, 0, UINT8_MAX, 0)) {
            m_carriers[name] = static_cast<std::uint8_t>(number);
        }
    }
}

Request RadiusAuth::newRequest(Code code, std::string_view localAddress) const
{
    Request request(code, m_secret.text, m_signedMessages);
    const std::string address(m_nasAddress.empty() ? localAddress : m_nasAddress);
    if (in_addr parsed{}; ::inet_pton(AF_INET, address.c_str(), &parsed) == 1) {
        request.add(kNASIPAddress, ntohl(parsed.s_addr));
    } else {
        request.add(kNASIdentifier, address.empty() ? "nerb-sm" : address);
    }
    return request;
}

std::optional<std::string> RadiusAuth::exchange(Request& request, int port) const
{
    // Sealed once, before the loops: every attempt sends the same bytes, so a late answer to the
    // first attempt still fits during the second.
    const std::string& packet = request.seal();
    for (const std::string& host : m_servers) {
        const Addresses targets = resolve(host, port, SOCK_DGRAM);
        for (const addrinfo* target = targets.get(); target; target = target->ai_next) {
            const Descriptor socket(::socket(target->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            // Connecting a UDP socket sends nothing. It limits what is received to this one peer
            // and lets the kernel report a closed port.
            const bool routed = ::connect(socket.get(), target->ai_addr, target->ai_addrlen) == 0;
            // The first attempt is not a retry: with 1 retry and 3 seconds, a silent address costs
            // 2 sends and 6 seconds.
            for (int attempt = 0; routed && attempt <= m_retries && socket.writeAll(packet); ++attempt) {
                if (auto answer = awaitAnswer(socket, request, m_timeOut)) {
                    return answer;
                }
            }
        }
        SM_TRACE(Failure, "RadiusAuth>>no answer from %s", host);
    }
    return std::nullopt;
}

AuthResult RadiusAuth::authenticate(const Credentials& credentials, Attributes& attributes)
{
    // `add` would silently leave out an empty or overlong name, and the request would go out
    // without it. Such credentials are refused before anything is sent.
    if (credentials.user.empty() || credentials.user.size() > kLongestValue || credentials.secret.empty() ||
        credentials.secret.size() > kLongestPassword) {
        return AuthResult::WrongPassword;
    }
    Request request = newRequest(Code::AccessRequest, credentials.localAddress);
    request.add(kUserName, credentials.user);
    request.addPassword(credentials.secret);
    request.add(kCallingStationID, credentials.clientAddress);

    const std::optional<std::string> answer = exchange(request, m_authPort);
    if (!answer) {
        return AuthResult::Unreachable;
    }
    const std::optional<Reply> reply = request.verify(*answer);
    if (!reply) {
        SM_TRACE(Failure, "RadiusAuth>>the answer is not authentic: the shared secret may be wrong");
        return AuthResult::BadConfiguration;
    }
    // Any other authentic answer, a challenge included, counts as a refusal.
    if (reply->code != Code::AccessAccept) {
        return AuthResult::UnknownOrWrong;
    }
    attributes = attributesOf(*reply);
    return AuthResult::Success;
}

IAuth::Attributes RadiusAuth::attributesOf(const Reply& reply) const
{
    Attributes attributes;
    for (const auto& [name, carrier] : m_carriers) {
        const char separator = name == AuthAttribute::kGroups ? AuthAttribute::kGroupSeparator : ' ';
        // An attribute that the reply lacks is still listed, with an empty value.
        attributes.push_back({name, joined(reply.values(carrier, m_vendor), separator)});
    }
    std::vector<std::string> classes = reply.values(kClass);
    // Class values are arbitrary bytes and could contain the separator, which hexadecimal digits
    // cannot. The values "AB" and "C" become "4142.43".
    for (std::string& value : classes) {
        value = toHex(value);
    }
    attributes.push_back({AuthAttribute::kClass, joined(classes, kClassSeparator)});
    return attributes;
}

void RadiusAuth::account(Status status, const Accounting& accounting) const
{
    Request request = newRequest(Code::AccountingRequest, SysConfigure::getPrimaryFloatIP());
    request.add(kAcctStatusType, static_cast<std::uint32_t>(status));
    request.add(kAcctSessionID, std::to_string(accounting.sessionID));
    request.add(kUserName, accounting.user);
    request.add(kCallingStationID, accounting.clientAddress);
    // A piece that is not hexadecimal becomes empty, and `add` leaves it out.
    for (const auto value : std::views::split(accounting.authSessionID, kClassSeparator)) {
        request.add(kClass, fromHex({value.begin(), value.end()}).value_or(""));
    }
    if (accounting.shuttingDown) {
        request.add(kAcctTerminateCause, kServiceStopped);
    }

    // No answer becomes an empty datagram, which `verify` rejects, so silence and a false answer
    // end in the same trace. The caller is not told.
    const std::optional<Reply> reply = request.verify(exchange(request, m_accountingPort).value_or(""));
    if (!reply || reply->code != Code::AccountingResponse) {
        SM_TRACE(Failure, "RadiusAuth>>accounting request %d of session %d is not confirmed", status,
                 accounting.sessionID);
    }
}

} // namespace Nerb
