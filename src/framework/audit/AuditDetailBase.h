#pragma once

#include <memory>

#include "framework/audit/SMAuditDes.h"
#include "platform/audit/SecurityInfo.h"
#include "session/worker/IBasePkg.h"

namespace Nerbsm {

/// Stands in an audit record's main description where the worker thread is to put the details.
inline constexpr std::wstring_view kAuditDetailMarker = L"${OCCUPY}$";

/// A package in which the worker thread completes an audit record.
///
/// The record is submitted exactly once, when the package dies. It arrives with a description that lacks only the
/// details, so a package that is dropped unhandled still leaves its trace.
class AuditDetailBase : public IBasePkg {
public:
    /// Both are set by the audit object, just before it posts the package.
    std::unique_ptr<SecurityInfo> record;
    SMAuditDes texts;

protected:
    using IBasePkg::IBasePkg;
};

} // namespace Nerbsm
