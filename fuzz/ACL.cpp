// Instruments: session/acl/ACLAddresses.cpp runtime/Text.cpp

#include <algorithm>

#include "Fuzz.h"
#include "session/acl/ACLAddresses.h"

using namespace Nerbsm;

void fuzz(std::string_view input)
{
    const auto terminal = parseLoginIP(input);
    REQUIRE(!terminal || std::ranges::count(input, '.') == 3);

    for (const ACLType type : {ACL_ADDRESS, ACL_RANGE}) {
        if (const auto acl = ACLAddresses::analyseACLIP(input, type)) {
            // A Single has its one address in `minIP`, which is then both ends of what it matches.
            const std::uint32_t last = acl->kind == ACLAddresses::Kind::Single ? acl->minIP : acl->maxIP;
            REQUIRE(acl->type() == type && acl->minIP <= last);
            // The neighbours just outside must not match. The guards keep 0 - 1 and UINT32_MAX + 1
            // from wrapping round to the other end.
            REQUIRE(acl->minIP == 0 || !acl->isIPMatchACL(acl->minIP - 1));
            REQUIRE(last == UINT32_MAX || !acl->isIPMatchACL(last + 1));
            REQUIRE(!terminal || acl->isIPMatchACL(*terminal));
        }
    }
}
