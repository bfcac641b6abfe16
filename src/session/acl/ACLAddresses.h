#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "idl/Security.h"

namespace Nerbsm {

/// The IPv4 addresses that the text of one ACL stands for.
struct ACLAddresses {
    enum class Kind { Single, Block, Range };

    /// Reads "10.1.2.3" or "10.1.2.0/24" as `ACL_ADDRESS`, and "10.1.2.3 ~ 10.1.2.9" as any other type. Nothing when
    /// the text is not valid for its type.
    static std::optional<ACLAddresses> analyseACLIP(std::string_view text, ACLType type);

    /// A range includes its ends. A block excludes its network and broadcast addresses, so /31 and /32 admit nothing.
    bool isIPMatchACL(std::uint32_t address) const;
    ACLType type() const { return kind == Kind::Range ? ACL_RANGE : ACL_ADDRESS; }

    Kind kind = Kind::Single;
    std::uint32_t minIP = 0;
    std::uint32_t maxIP = 0;
};

/// A terminal's address as a number; nothing unless it is four decimal groups.
std::optional<std::uint32_t> parseLoginIP(std::string_view text);

} // namespace Nerbsm
