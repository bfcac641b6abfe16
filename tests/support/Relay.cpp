#include "support/Relay.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <list>
#include <system_error>
#include <vector>

namespace Nerbsm::Testing {
namespace {

sockaddr_in loopback(int port)
{
    return {.sin_family = AF_INET,
            .sin_port = htons(static_cast<std::uint16_t>(port)),
            .sin_addr = {htonl(INADDR_LOOPBACK)},
            .sin_zero = {}};
}

/// Closes a socket so that its peer gets a reset, not an orderly end.
void reset(int socket)
{
    const linger abort{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket);
}

/// A client's connection and the relay's to the port; -1 for the latter while the network is cut.
struct Pair {
    int client = -1;
    int server = -1;
    bool isHeld = false;
};

/// What the relay is told: 'c' cut, 'm' mend, or 'h' hold the connection of `port`. One message of the command
/// socket, whose answer is one character.
struct Order {
    char command = 0;
    int port = 0;
};

int localPort(int socket)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? ntohs(address.sin_port) : 0;
}

/// Writes all of `length` bytes; false when the peer has gone.
bool writeAll(int socket, const char* data, ssize_t length)
{
    while (length > 0) {
        const ssize_t written = ::send(socket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

/// Moves what `from` has to `to`, or throws it away when `to` is -1; false when either has gone.
bool pass(int from, int to)
{
    std::array<char, 16384> buffer;
    const ssize_t length = ::read(from, buffer.data(), buffer.size());
    return length > 0 && (to < 0 || writeAll(to, buffer.data(), length));
}

class Relaying {
public:
    Relaying(int listener, int commands, int port) : m_listener(listener), m_commands(commands), m_port(port) {}

    [[noreturn]] void run()
    {
        for (;;) {
            std::vector<pollfd> watched{{m_commands, POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Pair& pair : m_pairs) {
                // A negative one is left out.
                watched.push_back({pair.isHeld ? -1 : pair.client, POLLIN, 0});
                watched.push_back({pair.isHeld ? -1 : pair.server, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
                ::_exit(EXIT_FAILURE);
            }
            // The pairs first, as they were watched.
            auto pair = m_pairs.begin();
            for (std::size_t i = 2; i + 1 < watched.size(); i += 2) {
                const bool isLive = (watched[i].revents == 0 || pass(pair->client, pair->server)) &&
                                    (watched[i + 1].revents == 0 || pass(pair->server, pair->client));
                pair = isLive ? std::next(pair) : drop(pair);
            }
            if (watched[0].revents != 0) {
                obey();
            }
            if (watched[1].revents != 0) {
                take();
            }
        }
    }

private:
    void obey()
    {
        Order order;
        if (::read(m_commands, &order, sizeof order) != sizeof order) {
            ::_exit(EXIT_SUCCESS);
        }
        const char answer = order.command == 'h' ? hold(order.port) : turn(order.command == 'm');
        if (::write(m_commands, &answer, 1) != 1) {
            ::_exit(EXIT_FAILURE);
        }
    }

    /// 'h' once the connection of `port` is held; 'n' when there is none.
    char hold(int port)
    {
        const auto pair = std::ranges::find_if(
            m_pairs, [port](const Pair& each) { return each.server >= 0 && localPort(each.server) == port; });
        if (pair == m_pairs.end()) {
            return 'n';
        }
        pair->isHeld = true;
        return 'h';
    }

    /// Cuts or mends the network of every connection that is not held, and gives the command.
    char turn(bool isMended)
    {
        m_isForwarding = isMended;
        for (auto pair = m_pairs.begin(); pair != m_pairs.end();) {
            if (pair->isHeld) {
                pair = std::next(pair);
                continue;
            }
            if (!m_isForwarding && pair->server >= 0) {
                reset(pair->server);
                pair->server = -1;
            }
            pair = m_isForwarding && pair->server < 0 ? drop(pair, true) : std::next(pair);
        }
        return isMended ? 'm' : 'c';
    }

    void take()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        int server = -1;
        if (m_isForwarding) {
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(m_port);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                ::close(client);
                return;
            }
        }
        m_pairs.push_back({client, server});
    }

    std::list<Pair>::iterator drop(std::list<Pair>::iterator pair, bool isReset = false)
    {
        if (isReset) {
            reset(pair->client);
        } else {
            ::close(pair->client);
        }
        if (pair->server >= 0) {
            ::close(pair->server);
        }
        return m_pairs.erase(pair);
    }

    int m_listener;
    int m_commands;
    int m_port;
    bool m_isForwarding = true;
    std::list<Pair> m_pairs;
};

} // namespace

Relay::Relay(int port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    int commands[2];
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, commands) != 0) {
        throw std::system_error(errno, std::generic_category(), "no relay");
    }
    m_port = ntohs(address.sin_port);
    m_child = ::fork();
    if (m_child == -1) {
        throw std::system_error(errno, std::generic_category(), "no relay");
    }
    if (m_child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(commands[0]);
        Relaying(listener, commands[1], port).run();
    }
    ::close(listener);
    ::close(commands[1]);
    m_commands = commands[0];
}

Relay::~Relay()
{
    ::close(m_commands);
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
}

char Relay::tell(char command, int port)
{
    const Order order{command, port};
    char answer = 0;
    if (::write(m_commands, &order, sizeof order) != sizeof order || ::read(m_commands, &answer, 1) != 1 ||
        (answer != command && answer != 'n')) {
        throw std::system_error(errno, std::generic_category(), "the relay did not answer");
    }
    return answer;
}

} // namespace Nerbsm::Testing
