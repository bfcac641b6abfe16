/*
 * Turns the text of an ACL, or of a terminal's address, into 32-bit numbers and tests whether an
 * address falls within an ACL. A text is split at its separator, each part is read into decimal
 * groups, and four groups are packed with the first one highest, so that comparing numbers
 * compares addresses. A step that fails returns nothing and the caller passes that on. No state is
 * shared.
 */
#include "session/acl/ACLAddresses.h"

#include <charconv>
#include <utility>
#include <vector>

#include "platform/log/Trace.h"

namespace Nerbsm {

namespace {

using Groups = std::vector<std::uint8_t>;

constexpr std::size_t kAddressGroups = 4;
constexpr int kAddressBits = 32;

/// The dotted decimal groups of a text, each at most 255. An empty text has none.
std::optional<Groups> analyseSubIP(std::string_view text)
{
    Groups groups;
    // Success without groups is how addressOrBlock learns that no prefix was given; the other
    // users refuse it by its count.
    if (text.empty()) {
        return groups;
    }
    const char* const end = text.data() + text.size();
    for (const char* next = text.data();;) {
        // Parses straight into the new 8-bit element, so 256 is reported as out of range. Signs
        // and spaces are refused too, and "10.1x" fails because the digits stop at neither a dot
        // nor the end.
        const auto [stop, error] = std::from_chars(next, end, groups.emplace_back());
        if (error != std::errc() || (stop != end && *stop != '.')) {
            return std::nullopt;
        }
        if (stop == end) {
            return groups;
        }
        // After a trailing dot this equals the end, and the next from_chars fails on the empty
        // rest, so "10.1." is refused.
        next = stop + 1;
    }
}

std::uint32_t IPVec2Int(const Groups& groups)
{
    std::uint32_t address = 0;
    for (const std::uint8_t group : groups) {
        address = address << 8 | group;
    }
    return address;
}

/// The texts before and after the first separator, which must be at neither end. Without one the second is empty.
std::optional<std::pair<std::string_view, std::string_view>> devideTo2IPStr(std::string_view text,
                                                                            std::string_view separator)
{
    const std::size_t at = text.find(separator);
    if (at == text.npos) {
        SM_TRACE(Progress, "ACLManager::analyseACLIP>>ACL IP has only one segmanet");
        return std::pair(text, std::string_view());
    }
    if (at == 0 || at + separator.size() == text.size()) {
        return std::nullopt;
    }
    return std::pair(text.substr(0, at), text.substr(at + separator.size()));
}

ACLAddresses getCIDRRange(std::uint32_t address, int prefixLength)
{
    const auto hostMask = static_cast<std::uint32_t>((std::uint64_t{1} << (kAddressBits - prefixLength)) - 1);
    return {ACLAddresses::Kind::Block, address & ~hostMask, address | hostMask};
}

std::optional<ACLAddresses> addressOrBlock(const Groups& address, const Groups& prefix)
{
    if (address.size() != kAddressGroups) {
        SM_TRACE(Failure, "ACLManager::analyseACLIP>>Ip1 length err");
        return std::nullopt;
    }
    if (prefix.empty()) {
        SM_TRACE(Progress, "ACLManager::analyseACLIP>>ACL is a single IP, ip int: %d", IPVec2Int(address));
        return ACLAddresses{ACLAddresses::Kind::Single, IPVec2Int(address)};
    }
    if (prefix.size() != 1 || prefix.front() > kAddressBits) {
        return std::nullopt;
    }
    const ACLAddresses block = getCIDRRange(IPVec2Int(address), prefix.front());
    SM_TRACE(Progress, "ACLManager::analyseACLIP>>ACL is CIDR type, minIP int: %d, maxIP int: %d", block.minIP,
             block.maxIP);
    return block;
}

std::optional<ACLAddresses> rangeOf(const Groups& first, const Groups& last)
{
    if (first.size() != kAddressGroups || last.size() != kAddressGroups) {
        SM_TRACE(Failure, "ACLManager::analyseACLIP>>One sub IP length err");
        return std::nullopt;
    }
    const ACLAddresses range{ACLAddresses::Kind::Range, IPVec2Int(first), IPVec2Int(last)};
    // Equal ends are refused as well, so a range covers at least two addresses.
    if (range.minIP >= range.maxIP) {
        SM_TRACE(Failure, "ACLManager::analyseACLIP>>MinIP is larger than maxIP");
        return std::nullopt;
    }
    SM_TRACE(Progress, "ACLManager::analyseACLIP>>ACL is RANGE type, minIP int: %d, maxIP int: %d", range.minIP,
             range.maxIP);
    return range;
}

} // namespace

std::optional<ACLAddresses> ACLAddresses::analyseACLIP(std::string_view text, ACLType type)
{
    const auto parts = devideTo2IPStr(text, type == ACL_ADDRESS ? "/" : " ~ ");
    if (!parts) {
        SM_TRACE(Failure, "ACLManager::analyseACLIP>>Devide ACL IP %s to tow segment fail", text);
        return std::nullopt;
    }
    const auto first = analyseSubIP(parts->first);
    const auto second = analyseSubIP(parts->second);
    if (!first || !second) {
        SM_TRACE(Failure, "ACLManager::analyseACLIP>>Analyse sub IP fail");
        return std::nullopt;
    }
    return type == ACL_ADDRESS ? addressOrBlock(*first, *second) : rangeOf(*first, *second);
}

bool ACLAddresses::isIPMatchACL(std::uint32_t address) const
{
    switch (kind) {
    case Kind::Single: return address == minIP;
    case Kind::Block: return minIP < address && address < maxIP;
    case Kind::Range: return minIP <= address && address <= maxIP;
    }
    return false;
}

std::optional<std::uint32_t> parseLoginIP(std::string_view text)
{
    const auto groups = analyseSubIP(text);
    if (!groups) {
        SM_TRACE(Warning, "ACLManager::checkLoginIPValid>>Login IP %s is invalid", text);
        return std::nullopt;
    }
    // "10.1.2" and an empty text both parse without error and are caught here by their count.
    if (groups->size() != kAddressGroups) {
        SM_TRACE(Warning,
                 "ACLManager::checkLoginIPValid>>Login IP %s is invalid because of count of number is not correct",
                 text);
        return std::nullopt;
    }
    return IPVec2Int(*groups);
}

} // namespace Nerbsm
