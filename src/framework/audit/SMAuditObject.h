#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/audit/SMAuditDes.h"
#include "idl/Security.h"
#include "platform/audit/SecurityInfo.h"

namespace Nerbsm {

class AuditDetailBase;

/// The audit record of one operation, written when it goes out of scope: as a failure, unless told otherwise.
///
/// Make it before the token is checked and before any lock is taken: its destructor may wait for the worker thread.
/// Calls with a service token or a token that is not valid leave no record.
class SMAuditObject {
public:
    /// `operation` is a key of the relation cache's catalogue. With `begin` false the record is written only if
    /// `CAuditBegin` is called later.
    SMAuditObject(const SecurityToken& token, const std::wstring& operation, Nerbaudit::level level, bool begin = true);
    /// The record of a login attempt, by a user who is not known yet. It is not begun.
    SMAuditObject();
    ~SMAuditObject();
    SMAuditObject(const SMAuditObject&) = delete;
    SMAuditObject& operator=(const SMAuditObject&) = delete;

    SMAuditDes& addInfo() { return m_texts; }

    void setResult(AuditResult result) { m_result = result; }
    AuditResult getResult() const { return m_result; }

    /// Makes this the record of an operation on a list of `total` items.
    void setList(std::size_t total);
    /// Ends such an operation: a success when all items succeeded, a failure when none did, else a partial success.
    void setListResult(std::size_t succeeded);

    /// False keeps the operation out of the log, even if its record was begun.
    void setWritable(bool writable) { m_writable = writable; }
    /// Commits a writable record to being written. Further calls do nothing.
    void CAuditBegin();

    void setToken(const SecurityToken& token);
    void setSecurityLevel(Nerbaudit::level level);
    /// An empty text is ignored.
    void setTargetObj(const std::wstring& target);
    void setOpName(const std::wstring& operation);
    /// Fills a login record once the user is known.
    void setAuditParam(const std::wstring& userName, UserType userType, const std::wstring& terminal,
                       const std::wstring& operation, Nerbaudit::level level);

    /// With both set, and `kAuditDetailMarker` in the main description, the worker thread completes the record.
    void setRecordDetail(bool recordDetail) { m_recordDetail = recordDetail; }
    void setRecordDetailInfo(std::unique_ptr<AuditDetailBase> package);

    /// A duration in days, hours, minutes and seconds; at least one second.
    static std::wstring convSecond2DateTime(std::int64_t seconds);

private:
    void setCaller(const std::wstring& userName, UserType userType, const std::string& terminal,
                   Nerbaudit::level level);
    void submit();

    SMAuditDes m_texts;
    std::unique_ptr<SecurityInfo> m_record;
    std::wstring m_category;
    bool m_writable = true;
    AuditResult m_result = AuditResult::Failure;
    bool m_begun = false;
    bool m_recordDetail = false;
    std::unique_ptr<AuditDetailBase> m_detailPackage;
};

} // namespace Nerbsm
