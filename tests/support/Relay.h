#pragma once

#include <sys/types.h>

namespace Nerbsm::Testing {

/// A TCP relay on loopback, in a process of its own, that forwards each connection that it takes to a port of
/// loopback, until it is told to cut the network: it then resets its connections to that port, so that the other end
/// learns at once that they have gone, and leaves those of its clients open and silent, as a network that no longer
/// carries anything; it takes new ones so too. Mended, it resets the silent connections, as the other end would
/// answer what they then send, and forwards new ones again. A connection that it is told to hold it leaves open and
/// silent both ways, whatever either end does, as a network that no longer carries anything for that connection
/// alone: neither end learns anything of the other, and a cut or a mend leaves it so. It needs no right of root. Make
/// it before any thread or child that it must not inherit.
class Relay {
public:
    /// Throws std::system_error.
    explicit Relay(int port);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    /// Where it takes connections.
    int port() const { return m_port; }

    /// Each returns once the relay has done it.
    void cut() { tell('c'); }
    void mend() { tell('m'); }
    /// Holds the connection whose side towards the port has the local port `clientPort`, as the server there sees
    /// its client (`client_port` on PostgreSQL). False when the relay has no such connection, as while it is cut.
    bool hold(int clientPort) { return tell('h', clientPort) == 'h'; }

private:
    /// What the relay answered: `command`, or 'n' for a connection that it does not have.
    char tell(char command, int port = 0);

    pid_t m_child = -1;
    int m_port = 0;
    int m_commands = -1; ///< this side's end of a socket pair to the child
};

} // namespace Nerbsm::Testing
