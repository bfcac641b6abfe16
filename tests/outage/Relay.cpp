/*
 * Forks a process that passes bytes between loopback clients and a server on a loopback port, and
 * can silence one connection without closing it. The child runs a single poll loop over the
 * listener, the pipe of orders and both sockets of each pair that is not held. The parent writes
 * an order to one pipe and reads the answer from the other, so a call of `hold` returns only after
 * the loop has dealt with it.
 */
#include "outage/Relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace Nerbsm::Testing {
namespace {

/// Where the relay's process finds what it was given.
constexpr int kListener = 100;
constexpr int kOrders = 101;
constexpr int kAnswers = 102;

/// How long `hold` waits for the relay's answer.
constexpr int kAnswerPatienceMillis = 30'000;

sockaddr_in loopback(int port)
{
    return {.sin_family = AF_INET,
            .sin_port = htons(static_cast<std::uint16_t>(port)),
            .sin_addr = {htonl(INADDR_LOOPBACK)},
            .sin_zero = {}};
}

// The port in host byte order, or 0 when the socket has no address to give. It also reads back the
// port that the kernel chose for a socket bound to port 0.
int localPort(int socket)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? ntohs(address.sin_port) : 0;
}

/// One client's connection and its own to the server.
struct Pair {
    int client = -1;
    int server = -1;
    // A held pair is no longer polled, but its sockets stay open: neither side sees the connection
    // end, it just hears nothing more.
    bool held = false;
};

/// Sends the whole of what one side sent to the other; false once either has gone.
bool forward(int from, int to)
{
    char buffer[65536];
    const ssize_t length = ::read(from, buffer, sizeof buffer);
    if (length <= 0) {
        return false;
    }
    // A send may take only part of the buffer, so the rest is sent in further turns. MSG_NOSIGNAL
    // turns a vanished peer into an error here instead of a SIGPIPE that would end the relay.
    for (ssize_t sent = 0; sent < length;) {
        const ssize_t now = ::send(to, buffer + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (now <= 0) {
            return false;
        }
        sent += now;
    }
    return true;
}

/// Answers an order of the form "hold PORT".
void obey(std::vector<Pair>& pairs, const std::string& order)
{
    const int port = std::stoi(order.substr(order.find(' ') + 1));
    std::string answer = "none\n";
    for (Pair& pair : pairs) {
        // The port is that of the relay's own socket towards the server, which is the client port
        // that the server sees, not the port from which the client reached the relay.
        if (localPort(pair.server) == port) {
            pair.held = true;
            answer = "held\n";
        }
    }
    [[maybe_unused]] const ssize_t written = ::write(kAnswers, answer.data(), answer.size());
}

[[noreturn]] void relay(int serverPort)
{
    std::vector<Pair> pairs;
    std::string orders;
    for (;;) {
        std::vector<pollfd> watched{{kListener, POLLIN, 0}, {kOrders, POLLIN, 0}};
        std::vector<std::size_t> owners; // the pair of each watched socket after the first two
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (!pairs[i].held) {
                watched.push_back({pairs[i].client, POLLIN, 0});
                watched.push_back({pairs[i].server, POLLIN, 0});
                // Both sockets of a pair map to its index. With pair 0 held and pair 1 not,
                // `watched[2]` and `watched[3]` belong to pair 1, and `owners` is {1, 1}.
                owners.insert(owners.end(), {i, i});
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        // Orders go before data and are read a byte at a time, with a new poll after each, so a
        // pair just held forwards nothing from an earlier poll's result.
        if ((watched[1].revents & (POLLIN | POLLHUP)) != 0) {
            char character = 0;
            if (::read(kOrders, &character, 1) != 1) {
                ::_exit(EXIT_SUCCESS); // the test has ended
            }
            if (character == '\n') {
                obey(pairs, orders);
                orders.clear();
            } else {
                orders += character;
            }
            continue; // a held pair's sockets may be among those ready
        }
        std::vector<std::size_t> ended;
        for (std::size_t at = 2; at < watched.size(); ++at) {
            if (watched[at].revents == 0) {
                continue;
            }
            const Pair& pair = pairs[owners[at - 2]];
            const bool fromClient = watched[at].fd == pair.client;
            if (!forward(watched[at].fd, fromClient ? pair.server : pair.client)) {
                ended.push_back(owners[at - 2]);
            }
        }
        // A pair is listed twice when both its sides ended, so the -1 keeps its descriptors from
        // being closed again. Pairs are erased only afterwards, as the indexes in `ended` must
        // stay valid until then.
        for (auto index = ended.rbegin(); index != ended.rend(); ++index) {
            if (*index < pairs.size() && pairs[*index].client >= 0) {
                ::close(pairs[*index].client);
                ::close(pairs[*index].server);
                pairs[*index].client = -1;
            }
        }
        std::erase_if(pairs, [](const Pair& pair) { return pair.client < 0; });
        if ((watched[0].revents & POLLIN) != 0) {
            const int client = ::accept4(kListener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(serverPort);
            if (client >= 0 && server >= 0 &&
                ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                pairs.push_back({client, server, false});
            } else {
                ::close(client);
                ::close(server);
            }
        }
    }
}

} // namespace

Relay::Relay(int serverPort)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    int orders[2];
    int answers[2];
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 || ::pipe2(orders, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "no relay");
    }
    // The socket already listens before the fork, so clients can connect as soon as the
    // constructor returns: the kernel queues them until the child accepts.
    m_port = localPort(listener);
    m_child = ::fork();
    if (m_child == -1) {
        throw std::system_error(errno, std::generic_category(), "no relay");
    }
    // The child moves its descriptors to fixed numbers, then closes the others above stderr. Among
    // those is its copy of the orders pipe's writing end, which would keep it from seeing that
    // pipe close when the parent goes.
    if (m_child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(listener, kListener);
        ::dup2(orders[0], kOrders);
        ::dup2(answers[1], kAnswers);
        ::close_range(STDERR_FILENO + 1, kListener - 1, 0);
        ::close_range(kAnswers + 1, ~0U, 0);
        relay(serverPort);
    }
    ::close(listener);
    ::close(orders[0]);
    ::close(answers[1]);
    m_orders = orders[1];
    m_answers = answers[0];
}

Relay::~Relay()
{
    ::close(m_orders);
    ::close(m_answers);
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
}

// True once the pair is held, false when no connection to the server has that port. Throws when
// the relay is gone or stays silent too long.
bool Relay::hold(int clientPort)
{
    const std::string order = "hold " + std::to_string(clientPort) + "\n";
    if (::write(m_orders, order.data(), order.size()) != static_cast<ssize_t>(order.size())) {
        throw std::system_error(errno, std::generic_category(), "the relay has gone");
    }
    std::string answer;
    for (char character = 0; character != '\n';) {
        pollfd waiting{m_answers, POLLIN, 0};
        if (::poll(&waiting, 1, kAnswerPatienceMillis) != 1 || ::read(m_answers, &character, 1) != 1) {
            throw std::runtime_error("the relay does not answer");
        }
        answer += character;
    }
    return answer == "held\n";
}

} // namespace Nerbsm::Testing
