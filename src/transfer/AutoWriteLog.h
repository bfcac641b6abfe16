#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/audit/SMAuditDes.h"
#include "idl/Security.h"

namespace Nerbsm {

/// A security-log record that is written when it goes out of scope: as a failure, unless told otherwise.
class AutoWriteLog {
public:
    /// The record of a transfer task, named after its `TransferManager::TaskType`.
    AutoWriteLog(const SecurityToken& token, int taskType);
    /// A record without an operation text yet.
    explicit AutoWriteLog(const SecurityToken& token);
    ~AutoWriteLog();
    AutoWriteLog(const AutoWriteLog&) = delete;
    AutoWriteLog& operator=(const AutoWriteLog&) = delete;

    void appendDetail(std::wstring_view text) { m_detail += text; }
    void addDetailLine(std::wstring_view text) { m_detail.append(text) += L'\n'; }
    /// Adds a line with the period from `startTime` until now.
    void appendTaskTimeInfo(std::int32_t startTime);

    void setOperation(std::wstring operation) { m_operation = std::move(operation); }
    /// False keeps the record out of the log.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setResult(AuditResult result) { m_result = result; }

private:
    SecurityToken m_token;
    std::wstring m_operation;
    std::wstring m_detail;
    bool m_enabled = true;
    AuditResult m_result = AuditResult::Failure;
};

/// The local date and time, followed by "DST" in summer time; empty when there is no such time.
std::wstring longTime2WString(std::int32_t time);

} // namespace Nerbsm
