#pragma once

#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <list>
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

    /// Waits up to `bound` for a caller and takes its connection, which then stays open and silent as long as this
    /// server lives: a later call is a new sign. False when nobody called within the bound.
    bool waitForCall(std::chrono::milliseconds bound)
    {
        pollfd waiting{m_socket.get(), POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(bound.count())) != 1) {
            return false;
        }
        m_taken.emplace_back(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        return static_cast<bool>(m_taken.back());
    }

private:
    Nerb::Descriptor m_socket;
    std::list<Nerb::Descriptor> m_taken;
    int m_port = 0;
};

} // namespace Nerbsm::Testing
