#include "framework/Operation.h"

#include <exception>

#include "platform/log/Trace.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "session/login/LoginReason.h"

namespace Nerbsm::OperationDetail {

namespace {

const char* describeCurrentException()
{
    try {
        throw;
    } catch (const CORBA::Exception& exception) {
        return exception._name();
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown";
    }
}

} // namespace

void throwUnknown(SMAuditObject* audit, const char* operation)
{
    if (audit) {
        audit->addInfo().setResult(LogResult::UnknownException);
    }
    SM_TRACE(Failure, "%s>>unexcept exception occur", operation);
    SM_TRACE(Failure, "%s>>the exception was: %s", operation, describeCurrentException());
    throw CORBA::UNKNOWN();
}

std::chrono::milliseconds callBudget()
{
    return SMGlobalInfo::getSMDBLockTimeout();
}

void traceLockTimeout(const char* operation, const Nerb::LockTimeout& timeout)
{
    SM_TRACE(Failure, "%s>>%s", operation, timeout.what());
}

void refuseLogin()
{
    throw loginFailure(LoginReason::ServiceFailure, L"MIT error");
}

} // namespace Nerbsm::OperationDetail
