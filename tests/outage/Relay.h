#pragma once

#include <sys/types.h>

#include <string>

namespace Nerbsm::Testing {

/// A relay on loopback in a process of its own, between a service and its database server: it forwards every
/// connection both ways until it is told to hold one. A held connection it neither forwards nor ends, whatever either
/// side does: its client waits for an answer that does not come, as behind a network that went silent, while the
/// server may end its side. Make it while no service runs in this process; it ends with this object, or with this
/// process.
class Relay {
public:
    /// Forwards to the server on 127.0.0.1 at `serverPort`. Throws `std::system_error`.
    explicit Relay(int serverPort);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    /// Where clients connect, on 127.0.0.1.
    int port() const { return m_port; }

    /// Holds the connection whose side towards the server has the local port `clientPort` (the server's
    /// `client_port`), and returns once the relay forwards nothing more of it. False when it has no such connection.
    bool hold(int clientPort);

private:
    pid_t m_child = 0;
    int m_port = 0;
    int m_orders = -1;  ///< to the relay
    int m_answers = -1; ///< from the relay
};

} // namespace Nerbsm::Testing
