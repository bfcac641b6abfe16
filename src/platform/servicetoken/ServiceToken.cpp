// Makes and recognises the tokens with which other services of the platform call the security service.
//
// A service token has the seven fields of a session token, "*service:<component>;INTERNAL;localhost;0;-1;<a>;<b>".
// No user's name may hold "*". The last two fields, which are never logged, are the halves of a MAC of the rest.

#include <string>
#include <string_view>

#include "idl/Security.h"
#include "platform/crypto/Keys.h"

namespace {

constexpr std::string_view kPrefix = "*service:";
constexpr std::size_t kHalfOfMac = 32;

std::string tokenFor(std::string_view component)
{
    const std::string head = std::string(kPrefix).append(component) + ";INTERNAL;localhost;0;-1;";
    return head + Nerb::hexHmac(Nerb::Keys::current().serviceTokenKey(), head).insert(kHalfOfMac, ";");
}

} // namespace

/// 1 when the token was made; 0, with `out` untouched, for a component name that holds ";".
extern "C" int getServiceToken(const std::string& /*user*/, const std::string& /*terminal*/,
                               const std::string& componentName, Nerbsm::SecurityToken& out)
{
    if (componentName.find(';') != std::string::npos) {
        return 0;
    }
    const std::string text = tokenFor(componentName);
    out.length(static_cast<CORBA::ULong>(text.size()));
    std::copy(text.begin(), text.end(), out.get_buffer());
    return 1;
}

extern "C" bool isServiceToken(const Nerbsm::SecurityToken& token)
{
    if (token.length() < kPrefix.size()) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(token.get_buffer()), token.length());
    if (!text.starts_with(kPrefix)) {
        return false;
    }
    const std::string_view name = text.substr(0, text.find(';'));
    return Nerb::equalInConstantTime(tokenFor(name.substr(kPrefix.size())), text);
}
