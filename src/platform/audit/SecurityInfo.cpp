/*
 * Turns each begun record into one JSON line when the record is destroyed. The file is shared by
 * the whole process: AuditLog opens and closes it, and records look it up at the end of their
 * life. A SecurityInfo fills itself from a session token and begins at once, so its owner has just
 * the result and late details to add before it goes out of scope.
 */
#include "platform/audit/SecurityInfo.h"

#include <array>
#include <cstdlib>

#include "platform/log/JsonLine.h"
#include "platform/log/LineFile.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"

namespace {

std::optional<Nerb::LineFile> auditFile;

/// The fields of a token that are no secret.
struct Bearer {
    explicit Bearer(const Nerbsm::SecurityToken& token)
    {
        std::array<std::string, 5> fields;
        std::size_t field = 0;
        // A token counts only if it has at least five semicolons; otherwise all members keep their
        // defaults. From "ann;x;host;y;7;z" come user "ann", terminal "host" and session 7, and
        // the text after the fifth semicolon is not read.
        for (CORBA::ULong at = 0; at < token.length() && field < fields.size(); ++at) {
            if (token[at] == ';') {
                ++field;
            } else {
                fields[field] += static_cast<char>(token[at]);
            }
        }
        if (field == fields.size()) {
            userName = Nerb::widen(fields[0]);
            terminal = fields[2];
            sessionID = static_cast<std::int32_t>(std::strtol(fields[4].c_str(), nullptr, 10));
        }
    }

    std::wstring userName;
    std::string terminal;
    std::int32_t sessionID = 0;
};

} // namespace

namespace Nerbaudit {

using Nerb::narrow;

CommLogInfo::CommLogInfo() : m_beginTime(Nerb::Clock::now()) {}

CommLogInfo::~CommLogInfo()
{
    if (!m_begun || !auditFile) {
        return;
    }
    // An exception that left a destructor would end the process, so a failed write costs the
    // record and leaves a trace.
    try {
        auditFile->append(Nerb::jsonLine({
            {"beginTime", m_beginTime},
            {"endTime", Nerb::Clock::now()},
            {"user", narrow(m_userName)},
            {"userType", m_userType ? Nerb::Json(*m_userType) : Nerb::Json()},
            {"terminal", m_terminal},
            {"terminalType", m_terminalType},
            {"session", m_sessionID},
            {"operation", narrow(m_operation)},
            {"category", narrow(m_category)},
            {"target", narrow(m_target)},
            {"level", m_level},
            {"result", m_result},
            {"detail", narrow(m_detail)},
        }));
    } catch (const std::exception& failure) {
        SM_TRACE(Failure, "CommLogInfo::~CommLogInfo>>the record of %ls is lost: %s", m_operation, failure.what());
    }
}

void CommLogInfo::setToken(const Nerbsm::SecurityToken& token)
{
    m_sessionID = Bearer(token).sessionID;
}

AuditLog::AuditLog(const std::filesystem::path& root)
{
    auditFile.emplace(root / "var/log/audit.jsonl");
}

AuditLog::~AuditLog()
{
    auditFile.reset();
}

} // namespace Nerbaudit

SecurityInfo::SecurityInfo(const Nerbsm::SecurityToken& token, std::wstring operation, std::wstring detail,
                           std::wstring source, std::wstring category, Nerbaudit::level level)
{
    const Bearer bearer(token);
    setToken(token);
    setuserName(bearer.userName);
    setterminal(bearer.terminal);
    setOpName(std::move(operation));
    setAddInfo(std::move(detail));
    setTargetObj(std::move(source));
    setCategory(std::move(category));
    setSecurityLevel(level);
    // Beginning comes last: if a step above throws, the base destructor finds the record not begun
    // and writes nothing. From here on it is written as a failure unless setResult says otherwise.
    CAuditBegin();
}
