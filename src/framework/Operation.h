#pragma once

// The frame around every public operation of a manager.
//
// An operation lists the exceptions that its callers know. These and CORBA's system exceptions are passed on;
// anything else is logged and leaves as CORBA::UNKNOWN. The value of the work is returned.
//
//     return guarded<SM_INVALID_TOKEN, SM_USER_LOCKED>("SessionManagerImpl::getSession",
//                                                      [&] { return do_getSession(token); });
//
// `audited` also notes in the audit record why the work failed. Success is for the work itself to report.
//
//     SMAuditObject audit(token, L"deleteUserGroup", Nerbaudit::Major);
//     audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_UNKNOWN_GROUP>(
//         audit, "UserGroupManagerImpl::deleteUserGroup", [&] { do_deleteUserGroup(token, group, audit); });
//
// Every operation whose list can answer a lock that was not free in time has one budget for its waits, the
// `lockTimeout` of the database's settings, from its start (see `Nerb::CallBudget`); one called inside another shares
// the outer one's. A process-wide lock that is not free within it fails the operation as a lock of the database would:
// with SM_MIT_ERROR where the list holds that, else with SM_DB_ERROR where it holds that, else, for a login, with
// SM_LOGIN_FAILURE for a failure of the service. An operation whose list holds none of these waits as long as the
// locks' own bounds allow.
//
// Besides exceptions, whose reasons are in ExceptionReasons.h, the list may hold:
//
//     As<BAD_PARAM, LogResult::InvalidParameter>   passed on, with this operation's own reason
//     Unrecorded<SM_USER_LOCKED>                   passed on without a reason
//     NoSystemExceptions                           system exceptions become CORBA::UNKNOWN too
//
// Handlers may follow the work. Each is shown the passed exceptions that it accepts, to trace them or, by returning
// a LogResult, to compute the reason:
//
//     audited<Unrecorded<SM_LOGIN_FAILURE>>(audit, name, work, [&](const SM_LOGIN_FAILURE& failure) {
//         return SMAuditDes::handleLoginFailure(failure, true, user);
//     });

#include <chrono>
#include <concepts>
#include <optional>
#include <type_traits>

#include "framework/audit/ExceptionReasons.h"
#include "framework/audit/SMAuditObject.h"
#include "idl/Security.h"
#include "platform/os/CallBudget.h"

namespace Nerbsm {

template <class E, LogResult reason>
struct As {
    using Exception = E;
    static constexpr LogResult kReason = reason;
};

template <class E>
struct Unrecorded {
    using Exception = E;
    static constexpr std::nullopt_t kReason = std::nullopt;
};

struct NoSystemExceptions {};

namespace OperationDetail {

template <class E>
struct Usual {
    using Exception = E;
    static constexpr std::optional<LogResult> kReason = kReasonOf<E>;
};

template <class Entry>
constexpr bool kLacksReason = std::derived_from<Entry, CORBA::Exception> && !Usual<Entry>::kReason;

/// Logs the exception being handled, notes it in `audit` unless that is null, and throws CORBA::UNKNOWN.
[[noreturn]] void throwUnknown(SMAuditObject* audit, const char* operation);

/// Throws SM_DB_ERROR while the service does not hold its lease on its database (`Nerb::Sql::ClaimLease`): another
/// process may serve that database by now, and what the service holds in memory may be false. Costs an atomic load
/// and a look at the clock.
void requireLease();

/// Before an operation reads the caches: `requireLease`. After a commit whose outcome the service could not learn,
/// the caches may differ from the database: once it answers, this learns that outcome and reads them again, under
/// both process-wide locks, and until then it throws SM_DB_ERROR. Otherwise it costs what `requireLease` costs.
void keepCachesInStep();

/// Before an operation's answer leaves: `requireLease`, since the call may have waited for a process lock behind a
/// change, or in a process that was stopped, after its look on entry. A call that has made its change keeps its
/// answer: its commit proved the claim, and a login looks before it admits the session.
void answerUnderLease();

/// Frees a result of the IDL mapping, which its caller owns, when it is not given.
template <class T>
void discard(T* result)
{
    if constexpr (std::is_const_v<T>) {
        return; // not owned
    } else if constexpr (std::same_as<T, char>) {
        CORBA::string_free(result);
    } else if constexpr (std::same_as<T, CORBA::WChar>) {
        CORBA::wstring_free(result);
    } else {
        delete result;
    }
}

/// Runs `work`, and gives what it returns only while the lease holds (see `answerUnderLease`). A refusal that it
/// throws is passed as it is: it says that nothing changed, which holds whoever serves the database.
template <class Work>
decltype(auto) underLease(Work& work)
{
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        answerUnderLease();
    } else {
        decltype(auto) answer = work();
        if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(answer)>>) {
            try {
                answerUnderLease();
            } catch (...) {
                discard(answer);
                throw;
            }
        } else {
            answerUnderLease();
        }
        return answer;
    }
}

/// The budget of an operation's waits: the database's `lockTimeout`.
std::chrono::milliseconds callBudget();
void traceLockTimeout(const char* operation, const Nerb::LockTimeout& timeout);
/// Refuses a login as one that the service could not serve.
[[noreturn]] void refuseLogin();

/// The exception that an entry of an operation's list passes.
template <class Entry>
struct Passing {
    using Exception = Entry;
};
template <class E, LogResult reason>
struct Passing<As<E, reason>> {
    using Exception = E;
};
template <class E>
struct Passing<Unrecorded<E>> {
    using Exception = E;
};
template <class E, class... Passed>
constexpr bool kPasses = (std::same_as<E, typename Passing<Passed>::Exception> || ...);
/// Whether an operation with this list has an answer for a lock that was not free in time.
template <class... Passed>
constexpr bool kAnswersLockTimeouts =
    kPasses<SM_MIT_ERROR, Passed...> || kPasses<SM_DB_ERROR, Passed...> || kPasses<SM_LOGIN_FAILURE, Passed...>;

/// Runs `work`, and answers a process-wide lock that outlasted the budget as a lock time-out of the database.
template <class... Passed>
decltype(auto) answeringLockTimeouts(const char* operation, auto& work)
{
    try {
        return work();
    } catch (const Nerb::LockTimeout& timeout) {
        traceLockTimeout(operation, timeout);
        if constexpr (kPasses<SM_MIT_ERROR, Passed...>) {
            throw SM_MIT_ERROR();
        } else if constexpr (kPasses<SM_DB_ERROR, Passed...>) {
            throw SM_DB_ERROR(timeout.what());
        } else if constexpr (kPasses<SM_LOGIN_FAILURE, Passed...>) {
            refuseLogin();
        } else {
            throw;
        }
    }
}

/// Whether the handler computes a reason for the exception.
template <class Handler, class Exception>
concept GivesReason = requires(const Handler& handler, const Exception& exception, std::optional<LogResult>& reason)
{
    reason = handler(exception);
};

template <class Exception, class Handler>
void consult(const Handler& handler, const Exception& exception, std::optional<LogResult>& reason)
{
    if constexpr (GivesReason<Handler, Exception>) {
        reason = handler(exception);
    } else if constexpr (std::invocable<Handler, const Exception&>) {
        handler(exception);
    }
}

/// Whether one entry of an operation's list covers the exception; if so, its reason is noted.
template <class Entry>
bool passes(const CORBA::Exception& thrown, SMAuditObject* audit, const auto&... handlers)
{
    if constexpr (std::same_as<Entry, NoSystemExceptions>) {
        return false;
    } else if constexpr (std::derived_from<Entry, CORBA::Exception>) {
        return passes<Usual<Entry>>(thrown, audit, handlers...);
    } else {
        const auto* exception = dynamic_cast<const typename Entry::Exception*>(&thrown);
        if (!exception) {
            return false;
        }
        std::optional<LogResult> reason = Entry::kReason;
        (consult(handlers, *exception, reason), ...);
        if (audit && reason) {
            audit->addInfo().setResult(*reason);
        }
        return true;
    }
}

template <class... Passed>
decltype(auto) run(SMAuditObject* audit, const char* operation, auto& work, const auto&... handlers)
{
    constexpr bool passesSystem = !(std::same_as<Passed, NoSystemExceptions> || ...);
    const Nerb::CallBudget::Scope budget(kAnswersLockTimeouts<Passed...> ? std::optional(callBudget()) : std::nullopt);
    try {
        auto inStep = [&]() -> decltype(auto) {
            keepCachesInStep();
            return underLease(work);
        };
        return answeringLockTimeouts<Passed...>(operation, inStep);
    } catch (const CORBA::Exception& thrown) {
        if ((passes<Passed>(thrown, audit, handlers...) || ...) ||
            (passesSystem && passes<CORBA::SystemException>(thrown, audit, handlers...))) {
            throw;
        }
        throwUnknown(audit, operation);
    } catch (...) {
        throwUnknown(audit, operation);
    }
}

} // namespace OperationDetail

template <class... Passed>
decltype(auto) guarded(const char* operation, auto&& work, const auto&... handlers)
{
    return OperationDetail::run<Passed...>(nullptr, operation, work, handlers...);
}

template <class... Passed>
decltype(auto) audited(SMAuditObject& audit, const char* operation, auto&& work, const auto&... handlers)
{
    static_assert(!(OperationDetail::kLacksReason<Passed> || ...),
                  "this exception has no usual reason: use As<> or Unrecorded<>");
    return OperationDetail::run<Passed...>(&audit, operation, work, handlers...);
}

} // namespace Nerbsm
