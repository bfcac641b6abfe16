#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "idl/Security.h"

namespace Nerbaudit {

/// How much an operation matters: most changes are minor, deletions and passwords major.
enum level { Minor = 1, Major = 2, Critical = 3 };

/// One record of the audit log. Destroying a record that has been begun submits it, on any thread and without fail.
class CommLogInfo {
public:
    CommLogInfo();
    virtual ~CommLogInfo();
    CommLogInfo(const CommLogInfo&) = delete;
    CommLogInfo& operator=(const CommLogInfo&) = delete;

    void CAuditBegin() { m_begun = true; }
    /// Takes back `CAuditBegin`.
    void cancel() { m_begun = false; }

    /// Only the session number is kept.
    void setToken(const Nerbsm::SecurityToken& token);
    void setBeginTime(std::int64_t time) { m_beginTime = time; }
    void setuserName(std::wstring name) { m_userName = std::move(name); }
    void setuserType(Nerbsm::UserType type) { m_userType = type; }
    void setterminal(std::string terminal) { m_terminal = std::move(terminal); }
    void setTerminalType(short type) { m_terminalType = type; }
    void setTargetObj(std::wstring target) { m_target = std::move(target); }
    void setSecurityLevel(level value) { m_level = value; }
    void setOpName(std::wstring operation) { m_operation = std::move(operation); }
    void setCategory(std::wstring category) { m_category = std::move(category); }
    /// 0 success, 1 failure, 2 partial success.
    void setResult(int result) { m_result = result; }
    void setAddInfo(std::wstring detail) { m_detail = std::move(detail); }

    const std::wstring& getuserName() const { return m_userName; }
    const std::string& getterminal() const { return m_terminal; }

private:
    bool m_begun = false;
    std::int64_t m_beginTime;
    std::int32_t m_sessionID = 0;
    std::wstring m_userName;
    std::optional<Nerbsm::UserType> m_userType;
    std::string m_terminal;
    short m_terminalType = 0;
    std::wstring m_target;
    level m_level = Minor;
    std::wstring m_operation;
    std::wstring m_category;
    int m_result = 1;
    std::wstring m_detail;
};

/// Keeps var/log/audit.jsonl open: one JSON object a line, each written at once. Without it records are dropped.
/// Create and destroy it while no record is alive.
class AuditLog {
public:
    /// Throws std::system_error when the file cannot be opened.
    explicit AuditLog(const std::filesystem::path& root);
    ~AuditLog();
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;
};

} // namespace Nerbaudit

/// A record of the security service.
class SecurityInfo : public Nerbaudit::CommLogInfo {
public:
    SecurityInfo() = default;
    /// A record that is begun at once, for the user and terminal that the token names.
    SecurityInfo(const Nerbsm::SecurityToken& token, std::wstring operation, std::wstring detail, std::wstring source,
                 std::wstring category, Nerbaudit::level level);
};
