/*
 * Builds RADIUS requests byte by byte and checks the replies to them. A `Request` keeps the whole
 * packet in one string: the constructor writes the header, `add` appends attributes, and `seal`
 * fills in the length and the digests, which depend on everything before them. `verify` needs the
 * sealed request, because a reply's digests cover the request's authenticator and the shared
 * secret. An accepted reply becomes a list of attributes, which `Reply::values` searches.
 */
#include "platform/auth/RadiusPacket.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "platform/crypto/Crypto.h"

namespace Nerb::Radius {
namespace {

// A packet is a code, an identifier, a length of two bytes, an authenticator and the attributes. An attribute is a
// type, a length and the value.
constexpr std::size_t kIdentifierAt = 1;
constexpr std::size_t kLengthAt = 2;
constexpr std::size_t kAuthenticatorAt = 4;
constexpr std::size_t kDigestSize = 16;
constexpr std::size_t kHeaderSize = kAuthenticatorAt + kDigestSize;
constexpr std::size_t kAttributeHeaderSize = 2;
constexpr std::size_t kVendorIDSize = 4;

// The byte count falls before each shift, so the highest byte comes first: 300 in 2 bytes gives 1
// and 44. Higher bytes that do not fit are dropped.
std::string bigEndian(std::uint32_t value, std::size_t bytes)
{
    std::string text;
    while (bytes-- != 0) {
        text += static_cast<char>(value >> 8 * bytes);
    }
    return text;
}

std::uint32_t numberIn(std::string_view bytes)
{
    std::uint32_t value = 0;
    // Unsigned, because a byte above 127 taken as a signed char would spread its sign over the
    // whole number.
    for (const unsigned char byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

unsigned char* bytesOf(std::string& text)
{
    return reinterpret_cast<unsigned char*>(text.data());
}

std::string md5(std::string_view first, std::string_view second)
{
    Secret input;
    // With the room reserved, the appends do not reallocate and leave a copy of the shared secret
    // in freed memory.
    input.text.reserve(first.size() + second.size());
    input.text.append(first).append(second);
    std::string digest(kDigestSize, '\0');
    if (!EVP_Digest(input.text.data(), input.text.size(), bytesOf(digest), nullptr, EVP_md5(), nullptr)) {
        throw std::runtime_error("MD5 is not available");
    }
    return digest;
}

std::string hmacMd5(std::string_view key, std::string packet)
{
    std::string digest(kDigestSize, '\0');
    if (!HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), bytesOf(packet), packet.size(), bytesOf(digest),
              nullptr)) {
        throw std::runtime_error("HMAC-MD5 is not available");
    }
    return digest;
}

/// Nothing unless the bytes are whole attributes.
std::optional<Attributes> parse(std::string_view bytes)
{
    Attributes attributes;
    while (!bytes.empty()) {
        // The length counts its own two header bytes. If only one byte is left, this `substr` is
        // empty and the size 0, which is refused below; accepting 0 would also make the loop
        // endless.
        const std::size_t size = numberIn(bytes.substr(1, 1));
        if (size < kAttributeHeaderSize || size > bytes.size()) {
            return std::nullopt;
        }
        attributes.emplace_back(bytes[0], bytes.substr(kAttributeHeaderSize, size - kAttributeHeaderSize));
        bytes.remove_prefix(size);
    }
    return attributes;
}

/// Where the value of the Message-Authenticator starts; nothing when there is none.
std::optional<std::size_t> placeOfSignature(const Attributes& attributes)
{
    // Counted from the start of the packet, not of the attributes, so that it fits the whole
    // datagram: a signature in first place has its value at 20 + 2 = 22.
    std::size_t place = kHeaderSize;
    for (const auto& [type, value] : attributes) {
        place += kAttributeHeaderSize;
        if (type == kMessageAuthenticator && value.size() == kDigestSize) {
            return place;
        }
        place += value.size();
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> Reply::values(std::uint8_t type, std::uint32_t vendor) const
{
    std::vector<std::string> found;
    for (const auto& [each, value] : attributes) {
        if (vendor == 0 && each == type) {
            found.push_back(value);
        } else if (vendor != 0 && each == kVendorSpecific && value.size() > kVendorIDSize &&
                   value.starts_with(bigEndian(vendor, kVendorIDSize))) {
            // After the vendor's number the value holds attributes in the usual format, so they
            // are parsed and searched like a standard reply. If they are malformed, this one value
            // yields nothing and the others still count.
            const Reply inner{code, parse(value.substr(kVendorIDSize)).value_or(Attributes())};
            for (std::string& innerValue : inner.values(type)) {
                found.push_back(std::move(innerValue));
            }
        }
    }
    return found;
}

// The random bytes supply the identifier and the authenticator. The code is overwritten here and
// the length in `seal`.
Request::Request(Code code, std::string_view secret, bool signedMessages)
    : m_secret(secret), m_signed(signedMessages && code == Code::AccessRequest), m_packet(randomBytes(kHeaderSize))
{
    m_packet[0] = static_cast<char>(code);
    if (m_signed) {
        // Must be the first attribute, since `seal` writes the signature at a fixed place. The
        // zeros stand in for it while it is computed.
        add(kMessageAuthenticator, std::string(kDigestSize, '\0'));
    }
}

void Request::add(Attribute type, std::string_view value)
{
    // The length byte counts the header too: 253 + 2 = 255 is the most it can hold.
    if (!value.empty() && value.size() <= kLongestValue) {
        m_packet.append({static_cast<char>(type), static_cast<char>(kAttributeHeaderSize + value.size())})
            .append(value);
    }
}

void Request::add(Attribute type, std::uint32_t value)
{
    add(type, bigEndian(value, sizeof value));
}

void Request::addPassword(std::string_view password)
{
    // Each block of 16 bytes is combined with the MD5 of the secret and the block hidden before
    // it, the first with the authenticator instead. A password of 20 bytes gives 32: the last 12
    // stay plain digest bytes, which equals padding the password with zeros.
    std::string hidden;
    std::string block = authenticator();
    for (std::size_t start = 0; start < password.size(); start += kDigestSize) {
        block = md5(m_secret, block);
        for (std::size_t i = 0; i < kDigestSize && start + i < password.size(); ++i) {
            block[i] = static_cast<char>(block[i] ^ password[start + i]);
        }
        hidden += block;
    }
    add(kUserPassword, hidden);
}

const std::string& Request::seal()
{
    // The length comes first because both digests cover it.
    m_packet.replace(kLengthAt, 2, bigEndian(m_packet.size(), 2));
    if (m_signed) {
        m_packet.replace(kHeaderSize + kAttributeHeaderSize, kDigestSize, hmacMd5(m_secret, m_packet));
    }
    // An accounting request has no random authenticator: it is the digest of the packet, with
    // zeros in its place, followed by the secret.
    if (static_cast<Code>(m_packet[0]) == Code::AccountingRequest) {
        m_packet.replace(kAuthenticatorAt, kDigestSize, kDigestSize, '\0');
        m_packet.replace(kAuthenticatorAt, kDigestSize, md5(m_packet, m_secret));
    }
    return m_packet;
}

std::string Request::authenticator() const
{
    return m_packet.substr(kAuthenticatorAt, kDigestSize);
}

bool Request::isAddressedBy(std::string_view datagram) const
{
    return datagram.size() >= kHeaderSize && datagram[kIdentifierAt] == m_packet[kIdentifierAt];
}

std::optional<Reply> Request::verify(std::string_view datagram) const
{
    // Bytes beyond the stated length are ignored as padding, whereas a datagram shorter than its
    // stated length is refused.
    const std::size_t length = isAddressedBy(datagram) ? numberIn(datagram.substr(kLengthAt, 2)) : 0;
    if (length < kHeaderSize || length > datagram.size()) {
        return std::nullopt;
    }
    // Both digests cover the reply with the request's authenticator in place of its own.
    std::string covered(datagram.substr(0, length));
    covered.replace(kAuthenticatorAt, kDigestSize, authenticator());
    const std::optional<Attributes> attributes = parse(std::string_view(covered).substr(kHeaderSize));
    if (!attributes || !equalInConstantTime(md5(covered, m_secret), datagram.substr(kAuthenticatorAt, kDigestSize))) {
        return std::nullopt;
    }
    if (m_signed) {
        const std::optional<std::size_t> place = placeOfSignature(*attributes);
        // The signature was computed with zeros in its own place, so they are put back. This
        // changes `covered` and must therefore follow the MD5 check above.
        if (!place || !equalInConstantTime(hmacMd5(m_secret, covered.replace(*place, kDigestSize, kDigestSize, '\0')),
                                           datagram.substr(*place, kDigestSize))) {
            return std::nullopt;
        }
    }
    return Reply{static_cast<Code>(datagram[0]), *attributes};
}

} // namespace Nerb::Radius
