#include "session/login/NBLoginProcess.h"

#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"

namespace Nerbsm {

namespace {

constexpr std::int16_t kNorthboundClientType = 1;

} // namespace

NBLoginProcess::NBLoginProcess(const UserName& user, const PasswordString& password, const char* terminal)
    : LoginProcess(user, password, terminal, kNorthboundClientType, true, false)
{
}

SecurityToken* NBLoginProcess::login()
{
    m_audit.setWritable(false);
    const LoginHashes hashed = hashAside();
    getUserFullInfo();
    checkTokenFields();
    checksystemmode();
    checkUserExist();
    checkAccountValid();
    checkUserType();
    checkPassword();
    return NBloginsuccess();
}

void NBLoginProcess::checkUserType()
{
    if (m_user.userType == EXTERNAL_USER) {
        return;
    }
    if (SMGlobalInfo::getSupportTovinAgent()) {
        SM_TRACE(Detail, "NBLoginProcess::checkUserType>>user:%ls type OK, tovinMode. ", m_user.userName);
        return;
    }
    SM_TRACE(Warning,
             "NBLoginProcess::checkUserType>>user:%ls type wrong, forbid internal user login. Login Rejected. Send "
             "Alarm!!!",
             m_user.userName);
    refuse(LogResult::LoginInvalidUserType, LoginRecStatus::WrongType,
           loginFailure(LoginReason::InternalAccount, L"cann't use internal use internal user account"));
}

SecurityToken* NBLoginProcess::NBloginsuccess()
{
    SecurityToken token;
    if (SMToken::createServiceToken((narrow(m_user.userName) + "#snmp").c_str(), token) != SMGlobalInfo::SUCCESS) {
        refuse(LogResult::LoginServiceException, loginFailure(LoginReason::ServiceFailure));
    }
    renewStoredForm();
    return new SecurityToken(token);
}

} // namespace Nerbsm
