#pragma once

// Real LDAP and RADIUS servers on loopback, each in a temporary folder of its own.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Files.h"
#include "support/TempRoot.h"

namespace Nerbsm::Testing {

/// A server's process, which does not outlive the test program.
class Daemon {
public:
    Daemon() = default;
    ~Daemon() { stop(); }
    void stop();
    /// What the server has printed so far.
    std::string said() const { return m_folder.read("output"); }

protected:
    /// Returns once the server's output holds `readyText`. Throws with that output when it ends instead, or when the
    /// text does not come within `kSignBound`.
    void launch(const std::vector<std::string>& command, const std::string& readyText);
    /// Writes a file of the folder, with "$DIR" standing for the folder.
    void write(const std::string& name, const std::string& text) const;
    /// Runs a shell script in the folder.
    void shell(const std::string& script) const;
    /// Runs `start`, which launches the server. When a server that has not served yet finds a port of its taken,
    /// chooses others with `choosePorts` and starts again; one that has served keeps its ports, which its clients know.
    void startOnFreePorts(const std::function<void()>& start, const std::function<void()>& choosePorts);

    TempRoot m_folder{TempRoot::JustAFolder{}};

private:
    pid_t m_process = 0;
    bool m_served = false;
};

/// Serves "dc=test". Only cn=reader, by `kReaderPassword` or by the client certificate, may search, and gets no more
/// than three entries in one answer.
class LdapServer : public Daemon {
public:
    static constexpr char kReaderPassword[] = "r3ader secret";

    /// Makes ca.pem, which signs the server's certificate for 127.0.0.1 and client.pem, and the unrelated other.pem.
    LdapServer();

    static std::string user(const std::string& name, const std::string& password);
    static std::string group(const std::string& name, const std::vector<std::string>& members,
                             const std::string& description = "remote");

    /// Starts anew with these entries. `pagedTotal` cuts a paged search off.
    void serve(const std::string& entries, const std::string& pagedTotal = "unlimited");

    std::string uri() const { return "ldap://127.0.0.1:" + std::to_string(m_port); }
    std::string tlsUri(const std::string& host = "127.0.0.1") const
    {
        return "ldaps://" + host + ':' + std::to_string(m_tlsPort);
    }
    std::string file(const std::string& name) const { return m_folder.path() / name; }

private:
    void choosePorts();

    int m_port = 0;
    int m_tlsPort = 0;
};

class RadiusServer : public Daemon {
public:
    static constexpr char kSecret[] = "shared, with: punctuation";

    RadiusServer();

    /// Starts anew with this "users" file.
    void serve(const std::string& users);
    /// One line for each request so far: status, user, session, classes, client, NAS and cause.
    std::vector<std::string> accounting() const;

    /// The ports, which are settled once the server has served.
    int authPort() const { return m_authPort; }
    int accountingPort() const { return m_accountingPort; }

private:
    void choosePorts();

    int m_authPort = 0;
    int m_accountingPort = 0;
};

/// Accepts connections and never answers.
class SilentServer {
public:
    SilentServer();
    int port() const;

    /// Returns once a client has connected and sent a request, which stays unanswered; false when none has within
    /// `time`.
    bool waitForRequest(std::chrono::milliseconds time);
    /// Closes the connections that `waitForRequest` took, so that their clients learn at once that no answer comes.
    void hangUp();

private:
    Nerb::Descriptor m_socket;
    std::vector<std::unique_ptr<Nerb::Descriptor>> m_taken;
};

} // namespace Nerbsm::Testing
