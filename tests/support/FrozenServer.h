#pragma once

#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/os/Files.h"

namespace Nerbsm::Testing {

/// A port on loopback that takes connections and never answers them, as a frozen database server does.
class FrozenServer {
public:
    FrozenServer() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        socklen_t size = sizeof address;
        if (!m_socket || ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_socket.get(), SOMAXCONN) != 0 ||
            ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::system_error(errno, std::generic_category(), "no listening socket");
        }
        m_port = ntohs(address.sin_port);
    }

    std::string server() const { return fmt::format("host=127.0.0.1 port={}", m_port); }

    /// Whether somebody has tried to connect.
    bool wasCalled() const
    {
        pollfd waiting{m_socket.get(), POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    }

private:
    Nerb::Descriptor m_socket;
    int m_port = 0;
};

} // namespace Nerbsm::Testing
