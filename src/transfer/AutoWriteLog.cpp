#include "transfer/AutoWriteLog.h"

#include <ctime>

#include "platform/audit/SecurityInfo.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/Text.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "runtime/settings/SMXMLParser.h"
#include "transfer/TransferManager.h"

namespace Nerbsm {

namespace {

const wchar_t* operationOf(int taskType)
{
    switch (taskType) {
    case TransferManager::kExport: return L"StartTransferExportTask";
    case TransferManager::kImport: return L"StartTransferImportTask";
    default: return L"Unknown";
    }
}

} // namespace

AutoWriteLog::AutoWriteLog(const SecurityToken& token, int taskType)
    : m_token(token), m_operation(SMXMLParser::getOperationRes(operationOf(taskType)))
{
}

AutoWriteLog::AutoWriteLog(const SecurityToken& token) : m_token(token) {}

AutoWriteLog::~AutoWriteLog()
{
    if (m_enabled) {
        SecurityInfo record(m_token, std::move(m_operation), std::move(m_detail), SMGlobalInfo::getTargetObject(),
                            SMGlobalInfo::getAuditCategory(), Nerbaudit::Minor);
        record.setResult(static_cast<int>(m_result));
    }
}

void AutoWriteLog::appendTaskTimeInfo(std::int32_t startTime)
{
    addDetailLine(SMXMLParser::getOperationRes(L"TASK_RUNNING_PERIOD") + SMXMLParser::getOperationRes(L"SEP_COLON") +
                  longTime2WString(startTime) + L"~" + longTime2WString(static_cast<std::int32_t>(Clock::now())));
}

std::wstring longTime2WString(std::int32_t time)
{
    const std::time_t moment = time;
    std::tm local{};
    std::string text;
    if (!::localtime_r(&moment, &local) || !appendLocalTimeString(moment, "%04d-%02d-%02d %02d:%02d:%02d", text)) {
        SM_TRACE(Failure, "longTime2WString>>getLocalTime fail.");
        return {};
    }
    return widen(local.tm_isdst > 0 ? text + "DST" : text);
}

} // namespace Nerbsm
