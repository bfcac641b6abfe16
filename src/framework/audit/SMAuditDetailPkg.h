#pragma once

#include <string>
#include <utility>

#include "framework/audit/AuditDetailBase.h"
#include "framework/audit/RecordAuthDetail.h"
#include "idl/Security.h"

namespace Nerbsm {

/// What the worker thread needs to describe a change of a group's rights in detail.
struct SMAuditDetailPkg : AuditDetailBase {
    SMAuditDetailPkg(RecordAuthDetail sets, std::wstring group, const AccessRecordSeq& changed)
        : AuditDetailBase(PkgType::AuditDetail), detail(std::move(sets)), groupName(std::move(group)), records(changed)
    {
    }

    RecordAuthDetail detail; ///< Its sets are counted in `texts` already.
    std::wstring groupName;
    AccessRecordSeq records;
};

/// The worker thread's handler: puts the details into the package's audit record or, when they are too long for it,
/// their beginning and the names of the CSV files that hold them.
void UpdateSMDetailedAuditInfo(IBasePkg& package);

} // namespace Nerbsm
