/*
 * Runs slapd and freeradius as child processes for the tests and offers a socket that never
 * answers. A server chooses its ports when it is constructed. Each serve() then stops the process,
 * writes the entries or users, and launches it again, waiting until its output shows that it is
 * ready. If a port is taken at the first start, others are chosen and the start is repeated; once
 * a server has run, it keeps its ports, because clients may already have them in their settings.
 */
#include "session/remote/Servers.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "runtime/Text.h"
#include "support/Await.h"
#include "support/Shell.h"

namespace Nerbsm::Testing {
namespace {

// Asks the kernel, since a socket bound to port 0 learns its number only by being bound. The
// number comes in network byte order.
int portOf(const Nerb::Descriptor& socket)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

/// A socket bound to `port` on loopback; 0 lets the kernel choose. Gives -1 when the port is taken.
int boundSocket(int type, std::uint16_t port = 0)
{
    // Close-on-exec keeps a server launched meanwhile from inheriting the socket and holding its
    // port.
    const int socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const sockaddr_in address{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}, {}};
    // If no socket could be made, binding -1 fails as well, so that case also ends in -1. On
    // success the caller owns the socket.
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

/// A socket bound to a port that is free now, for a server that starts later and may restart on it. The port lies
/// above those that the tests' own PostgreSQL servers take and below the range from which the kernel gives the ports of
/// outgoing connections, so that no client of a test running beside takes it meanwhile. A server of a test beside may
/// still take it first: `Daemon::startOnFreePorts` then chooses again.
int reservedSocket(int type)
{
    constexpr std::uint16_t kFirst = 30000;
    constexpr std::uint16_t kLast = 32767;
    constexpr int kAttempts = 100;
    // Seeded at random in each process, so that tests running side by side do not try the same
    // ports in the same order.
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Both limits are included, which leaves 2768 ports to choose from.
        const auto port = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(kFirst, kLast)(random));
        if (const int socket = boundSocket(type, port); socket >= 0) {
            return socket;
        }
    }
    throw std::runtime_error("no free port");
}

/// Two ports that are free now, and not the same.
std::pair<int, int> freePorts(int type)
{
    // Both sockets stay bound until both numbers are read, so the second cannot get the port of
    // the first. They close on return, which frees the ports for the server.
    const Nerb::Descriptor first(reservedSocket(type));
    const Nerb::Descriptor second(reservedSocket(type));
    return {portOf(first), portOf(second)};
}

/// A server that could not listen because another process took its port first.
struct PortTaken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr char kCertificates[] = R"(
new() { name=$1; subject=$2; shift 2
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "$subject" \
    -keyout $name.key -out $name.pem "$@"; }
leaf() { new "$@" -CA ca.pem -CAkey ca.key -addext basicConstraints=CA:FALSE; }
new ca /CN=authority
new other /CN=stranger
leaf server /CN=server -addext subjectAltName=IP:127.0.0.1
leaf client /DC=test/CN=reader
)";

// A plain search yields three entries at most; the placeholder sets the total for a paged one.
// Binding with a name but no password is allowed, so that the client itself has to refuse an empty
// password. Anyone but the reader may use entries only to authenticate.
constexpr char kSlapdConf[] = R"(include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
modulepath /usr/lib/ldap
moduleload back_mdb
allow bind_anon_dn
TLSCACertificateFile $DIR/ca.pem
TLSCertificateFile $DIR/server.pem
TLSCertificateKeyFile $DIR/server.key
TLSVerifyClient try
sizelimit size.soft=3 size.hard=3 size.prtotal={}
database mdb
suffix dc=test
directory $DIR/db
dbnosync
access to * by dn.exact=cn=reader,dc=test read by * auth
)";

// The text ends with an empty line, which LDIF needs between entries, because serve() appends
// further entries directly.
constexpr char kBaseEntries[] = R"(dn: dc=test
objectClass: domain

dn: cn=reader,dc=test
objectClass: person
sn: reader
userPassword: {}

dn: ou=people,dc=test
objectClass: organizationalUnit

dn: ou=groups,dc=test
objectClass: organizationalUnit

)";

// The names in ${...} are defined by the lines that choosePorts() puts in front. The linelog
// format decides the order of the fields that tests compare, and Class[*] joins all Class values
// with commas. Rejections are sent without delay.
constexpr char kRadiusdConf[] = R"(
libdir = /usr/lib/freeradius
run_dir = $DIR
logdir = $DIR
security {
    reject_delay = 0
}
client here {
    ipaddr = 127.0.0.1
    secret = "${secret}"
}
modules {
    pap {
    }
    files {
        filename = $DIR/users
    }
    linelog {
        filename = $DIR/accounting
        format = "%{Acct-Status-Type} %{User-Name} %{Acct-Session-Id} %{Class[*]} %{Calling-Station-Id} %{NAS-IP-Address} %{Acct-Terminate-Cause}"
    }
}
server {
    listen {
        type = auth
        ipaddr = 127.0.0.1
        port = ${auth_port}
    }
    listen {
        type = acct
        ipaddr = 127.0.0.1
        port = ${acct_port}
    }
    authorize {
        files
        pap
    }
    authenticate {
        Auth-Type PAP {
            pap
        }
    }
    accounting {
        linelog
    }
}
)";

} // namespace

void Daemon::stop()
{
    // Zero means that no process runs, and it must not reach kill, where it would address the
    // whole process group of the tests. Waiting for the child removes it before a successor is
    // started on the same ports.
    if (m_process != 0) {
        ::kill(m_process, SIGKILL);
        ::waitpid(std::exchange(m_process, 0), nullptr, 0);
    }
}

void Daemon::launch(const std::vector<std::string>& command, const std::string& readyText)
{
    // The arguments are prepared before the fork, since the child of a process with several
    // threads should do little more than system calls. The pointers refer to the strings in
    // `command`, which outlive the exec.
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    // Truncating matters: the ready text of an earlier run would otherwise count for this one.
    const Nerb::Descriptor output(::open((m_folder.path() / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));

    // The child is killed when the thread that forked it ends, so a server must not be launched
    // from a short-lived thread. A failed exec ends the child with 127, which the wait below
    // notices as an early end.
    m_process = ::fork();
    if (m_process == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(output.get(), STDOUT_FILENO);
        ::dup2(output.get(), STDERR_FILENO);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    bool ended = false;
    const bool ready = awaitSign([&] {
        // Any result but 0 means that the child is gone, and the wait ends at once instead of
        // running out its time.
        ended = ::waitpid(m_process, nullptr, WNOHANG) != 0;
        return ended || m_folder.read("output").find(readyText) != std::string::npos;
    });
    if (ended || !ready) {
        // A child that ended by itself has been reaped already. Signalling its number again could
        // hit an unrelated process, so only one that still runs is stopped.
        if (!ended) {
            stop();
        }
        m_process = 0;
        const std::string said = command[0] + " did not start:\n" + m_folder.read("output");
        // The server's own message decides whether other ports may help; any other failure is
        // passed on at once.
        if (said.find("Address already in use") != said.npos) {
            throw PortTaken(said);
        }
        throw std::runtime_error(said);
    }
}

void Daemon::startOnFreePorts(const std::function<void()>& start, const std::function<void()>& choosePorts)
{
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        try {
            start();
            m_served = true;
            return;
        } catch (const PortTaken&) {
            // After a successful start the ports stay as they are, so a port lost between two runs
            // is an error. Before that there are five attempts, with new ports chosen after each
            // of the first four.
            if (m_served || attempt == kAttempts) {
                throw;
            }
            choosePorts();
        }
    }
}

// Puts the folder's path in place of $DIR. This applies to scripts as well, so a shell variable
// whose name merely begins with DIR would be changed too.
void Daemon::write(const std::string& name, const std::string& text) const
{
    std::string content = text;
    for (std::size_t at = 0; (at = content.find("$DIR", at)) != std::string::npos;) {
        content.replace(at, 4, m_folder.path());
    }
    if (!Nerb::replaceFile(m_folder.path() / name, content)) {
        throw std::runtime_error("cannot write " + name);
    }
}

void Daemon::shell(const std::string& script) const
{
    write("script", script);
    // With -e the script stops at the first command that fails, and its output becomes the text of
    // the exception.
    const ScriptRun ran = runScript(m_folder.path(), "sh -e script");
    if (ran.status != 0) {
        throw std::runtime_error(ran.output);
    }
}

// The certificates are made once for each object and last through every serve(), which removes
// only the database.
LdapServer::LdapServer()
{
    choosePorts();
    shell(kCertificates);
}

void LdapServer::choosePorts()
{
    std::tie(m_port, m_tlsPort) = freePorts(SOCK_STREAM);
}

// The values go into the LDIF text as they are, so a name with special characters has to arrive
// escaped.
std::string LdapServer::user(const std::string& name, const std::string& password)
{
    return fmt::format(
        "dn: uid={0},ou=people,dc=test\nobjectClass: inetOrgPerson\ncn: Full {0}\nsn: {0}\n"
        "description: About {0}\nuserPassword: {1}\n\n",
        name, password);
}

std::string LdapServer::group(const std::string& name, const std::vector<std::string>& members,
                              const std::string& description)
{
    // The entry of class groupOfNames needs at least one member, so cn=nobody stands in even a
    // group without users.
    std::string entry =
        fmt::format("dn: cn={},ou=groups,dc=test\nobjectClass: groupOfNames\ndescription: {}\nmember: cn=nobody\n",
                    name, description);
    for (const std::string& member : members) {
        entry += "member: uid=" + member + ",ou=people,dc=test\n";
    }
    return entry + '\n';
}

void LdapServer::serve(const std::string& entries, const std::string& pagedTotal)
{
    // The process has to end first, because its database folder is deleted and filled anew by
    // slapadd, which works on the files directly.
    stop();
    write("slapd.conf", fmt::format(kSlapdConf, pagedTotal));
    write("entries.ldif", fmt::format(kBaseEntries, kReaderPassword) + entries);
    shell("rm -rf db; mkdir db; /usr/sbin/slapadd -q -f slapd.conf -l entries.ldif");
    // The server says that it is starting just before it listens.
    startOnFreePorts(
        [this] {
            launch({"/usr/sbin/slapd", "-d", "conns,none", "-f", file("slapd.conf"), "-h", uri() + ' ' + tlsUri()},
                   "daemon: epoll: listen=");
        },
        [this] { choosePorts(); });
}

RadiusServer::RadiusServer()
{
    choosePorts();
    // The file exists from the start, so accounting() can be read before the first record. serve()
    // does not clear it, so records add up over restarts.
    write("accounting", "");
}

void RadiusServer::choosePorts()
{
    std::tie(m_authPort, m_accountingPort) = freePorts(SOCK_DGRAM);
    // The ports are part of the settings, so each new choice rewrites them. The fixed part is
    // appended and not formatted, because fmt would take its many braces for placeholders.
    write("radiusd.conf",
          fmt::format("secret = \"{}\"\nauth_port = {}\nacct_port = {}\n", kSecret, m_authPort, m_accountingPort) +
              kRadiusdConf);
}

void RadiusServer::serve(const std::string& users)
{
    stop();
    write("users", users);
    startOnFreePorts(
        [this] {
            // With -X the server stays in the foreground, as launch() needs, and prints each
            // request, which tests look for in its output.
            launch({"/usr/sbin/freeradius", "-X", "-d", m_folder.path()}, "Ready to process requests");
        },
        [this] { choosePorts(); });
}

std::vector<std::string> RadiusServer::accounting() const
{
    return splitByChar(m_folder.read("accounting"), '\n');
}

// The kernel completes connections to a listening socket by itself. Clients therefore connect
// without trouble and then wait in vain for an answer.
SilentServer::SilentServer() : m_socket(boundSocket(SOCK_STREAM))
{
    if (m_socket.get() < 0) {
        throw std::runtime_error("no free port");
    }
    ::listen(m_socket.get(), 8);
}

int SilentServer::port() const
{
    return portOf(m_socket);
}

// Waits first for a connection and then for data on it, each time for up to `time`, so a call with
// 500 ms can last a full second. A client that connects but sends nothing gives false.
bool SilentServer::waitForRequest(std::chrono::milliseconds time)
{
    const auto readable = [time](int socket) {
        pollfd ready{socket, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(time.count())) == 1;
    };
    if (!readable(m_socket.get())) {
        return false;
    }
    // The connection is kept, since closing it would tell the client that no answer is coming.
    auto& taken = m_taken.emplace_back(
        std::make_unique<Nerb::Descriptor>(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC)));
    return *taken && readable(taken->get());
}

void SilentServer::hangUp()
{
    // Ends the connections taken so far; the listening socket stays open, so clients can still
    // connect.
    m_taken.clear();
}

} // namespace Nerbsm::Testing
