#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The packets of RFC 2865 and 2866. They are made here because Debian 12's libradcli takes an Access-Accept whose
/// authenticator is wrong, and does not let its caller check.
namespace Nerb::Radius {

enum class Code : std::uint8_t { AccessRequest = 1, AccessAccept = 2, AccountingRequest = 4, AccountingResponse = 5 };

enum Attribute : std::uint8_t {
    kUserName = 1,
    kUserPassword = 2,
    kNASIPAddress = 4,
    kClass = 25,
    kVendorSpecific = 26,
    kCallingStationID = 31,
    kNASIdentifier = 32,
    kAcctStatusType = 40,
    kAcctSessionID = 44,
    kAcctTerminateCause = 49,
    kMessageAuthenticator = 80,
};

inline constexpr std::size_t kLongestPacket = 4096;
inline constexpr std::size_t kLongestValue = 253;
inline constexpr std::size_t kLongestPassword = 128;

using Attributes = std::vector<std::pair<std::uint8_t, std::string>>;

struct Reply {
    Code code;
    Attributes attributes;

    /// The values of an attribute, in order. `vendor` is 0 for a standard one.
    std::vector<std::string> values(std::uint8_t type, std::uint32_t vendor = 0) const;
};

class Request {
public:
    /// The secret must outlive the request. With `signedMessages` an Access-Request carries a Message-Authenticator,
    /// and so must its reply.
    Request(Code code, std::string_view secret, bool signedMessages);

    /// An empty value is left out, and so is one that no attribute can hold.
    void add(Attribute type, std::string_view value);
    void add(Attribute type, std::uint32_t value);
    /// From one to `kLongestPassword` bytes.
    void addPassword(std::string_view password);

    /// Completes the packet. Call it once, after the last attribute.
    const std::string& seal();

    /// Whether the datagram claims to answer this request.
    bool isAddressedBy(std::string_view datagram) const;
    /// Nothing unless the datagram is well-formed and was made, for this request, by a holder of the secret.
    std::optional<Reply> verify(std::string_view datagram) const;

private:
    std::string authenticator() const;

    std::string_view m_secret;
    bool m_signed;
    std::string m_packet;
};

} // namespace Nerb::Radius
