#pragma once

#include <netdb.h>

#include <memory>
#include <string>

namespace Nerb {

using Addresses = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

/// The list of a host's addresses; null when the name is unknown.
inline Addresses resolve(const std::string& host, int port, int socketType, int family = AF_UNSPEC)
{
    addrinfo wanted{};
    wanted.ai_family = family;
    wanted.ai_socktype = socketType;
    addrinfo* found = nullptr;
    const bool known = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &wanted, &found) == 0;
    return {known ? found : nullptr, ::freeaddrinfo};
}

} // namespace Nerb
