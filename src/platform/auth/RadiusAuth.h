#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/auth/IAuth.h"
#include "platform/auth/RadiusPacket.h"
#include "platform/crypto/Crypto.h"

namespace Nerb {

class AuthFile;

/// Authenticates by PAP and keeps accounts, at the first RADIUS server that answers.
class RadiusAuth : public IAuth {
public:
    /// Reads radiusAuth.cfg and radiusAttr.cfg. Throws `AuthFile::Error`.
    explicit RadiusAuth(const std::filesystem::path& folder);

    AuthResult authenticate(const Credentials& credentials, Attributes& attributes) override;
    void accountingStart(const Accounting& request) override { account(Status::Start, request); }
    void accountingStop(const Accounting& request) override { account(Status::Stop, request); }
    void accountingOn(const Accounting& request) override { account(Status::On, request); }
    void accountingOff(const Accounting& request) override { account(Status::Off, request); }

private:
    /// The values of Acct-Status-Type.
    enum class Status : std::uint32_t { Start = 1, Stop = 2, On = 7, Off = 8 };

    void readServers(const AuthFile& file);
    void readAttributes(const AuthFile& file);

    Radius::Request newRequest(Radius::Code code, std::string_view localAddress) const;
    /// Seals and sends the request. The answer is not verified yet; nothing when no server gives one.
    std::optional<std::string> exchange(Radius::Request& request, int port) const;
    Attributes attributesOf(const Radius::Reply& reply) const;
    void account(Status status, const Accounting& request) const;

    std::vector<std::string> m_servers;
    int m_authPort = 0;
    int m_accountingPort = 0;
    Secret m_secret;
    bool m_signedMessages = false;
    std::chrono::seconds m_timeOut{};
    int m_retries = 0;
    std::string m_nasAddress;

    std::uint32_t m_vendor = 0;
    /// For each attribute of a user, the number of the RADIUS attribute that carries it.
    std::map<std::string, std::uint8_t> m_carriers;
};

} // namespace Nerb
