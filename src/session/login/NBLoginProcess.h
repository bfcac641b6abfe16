#pragma once

#include "session/login/LoginProcess.h"

namespace Nerbsm {

/// The login of the northbound SNMP agent: always local, and answered with a service token instead of a session.
class NBLoginProcess : public LoginProcess {
public:
    NBLoginProcess(const UserName& user, const PasswordString& password, const char* terminal);

    using LoginProcess::login;
    /// The caller owns the token.
    SecurityToken* login();

private:
    void checkUserType();
    SecurityToken* NBloginsuccess();
};

} // namespace Nerbsm
