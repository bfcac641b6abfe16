#pragma once

#include <cstdint>
#include <optional>

#include "framework/SMTaskIDGenerator.h"

namespace Nerbsm {

/// Selects the worker thread's handler.
enum class PkgType : std::int32_t {
    Login = 1,
    InsertLoginRec = 2,
    UpdateSessionStatus = 3,
    UpdateLoginRec = 4,
    Logout = 5,
    AssignedLogout = 6,
    AccountingOn = 7,
    AccountingOff = 8,
    AccountingStart = 9,
    AccountingStop = 10,
    AuditDetail = 11,
};

/// A piece of work for `SMDealThread`. It must be complete before it is posted.
class IBasePkg {
public:
    explicit IBasePkg(PkgType pkgType) : type(pkgType), taskID(SMTaskIDGenerator::instance()->getNextID()) {}
    virtual ~IBasePkg() = default;
    IBasePkg(const IBasePkg&) = delete;
    IBasePkg& operator=(const IBasePkg&) = delete;

    /// The session whose records it writes, in the order of their posting; nothing for any other package.
    virtual std::optional<std::int32_t> sessionOf() const { return std::nullopt; }

    const PkgType type;
    const std::int32_t taskID; ///< Only for the trace.
    std::uint64_t number = 0;  ///< Its place in the order of posting, from 1; given by `SMDealThread::putMsg`.
};

} // namespace Nerbsm
