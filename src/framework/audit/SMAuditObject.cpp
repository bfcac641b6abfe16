#include "framework/audit/SMAuditObject.h"

#include "framework/audit/AuditDetailBase.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"
#include "runtime/TimerHandler.h"
#include "session/SessionCenter.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

constexpr short kAnyTerminalType = -1;

std::unique_ptr<SecurityInfo> newRecord()
{
    auto record = std::make_unique<SecurityInfo>();
    record->setBeginTime(Clock::now());
    return record;
}

bool isAudited(const SecurityToken& token, const std::wstring& operation)
{
    const std::string_view text = tokenText(token);
    if (SMToken::isServiceToken(token)) {
        SM_TRACE(Failure, "SMAuditObject::SMAuditObject>>token %s is service token,  write operate %ls no audit",
                 TokenFields(text).printInfo, operation);
        return false;
    }
    SessionCenter& sessions = *SessionCenterSingleton::instance();
    const std::optional<SessionStatus> status = sessions.getSessionStatus(text);
    SM_TRACE(Progress, "SMAuditObject::SMAuditObject>>Audit token: %s status is %d", TokenFields(text).printInfo,
             status.value_or(SessionStatus{}));
    if (status == SessionStatus::MustChangePassword || status == SessionStatus::TemporaryMustChangePassword ||
        sessions.checkToken(text) == SessionResult::Pass) {
        return true;
    }
    SM_TRACE(Warning, "SMAuditObject::SMAuditObject>>check token fail.");
    return false;
}

SMStaticInfo describe(const std::wstring& operation)
{
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    if (operation == L"setSystemMode") {
        return cache.getAuditInfo_setSystemMode();
    }
    return {.auditCategory = cache.getAuditCategory(operation), .operationView = cache.getOperationView(operation)};
}

} // namespace

SMAuditObject::SMAuditObject(const SecurityToken& token, const std::wstring& operation, Nerbaudit::level level,
                             bool begin)
    : m_record(newRecord())
{
    SM_TRACE(Progress, "Inside SMAuditObject constructor");
    m_writable = isAudited(token, operation);
    if (!m_writable) {
        return;
    }
    const SMToken caller(token);
    setToken(token);
    setOpName(operation);
    setCaller(caller.getUserName(), caller.getUserType(), caller.getTerminalID(), level);
    if (begin) {
        CAuditBegin();
    }
}

SMAuditObject::SMAuditObject() : m_record(newRecord())
{
    setAuditParam(L"unknown user", INTERNAL_USER, L"null", L"login", Nerbaudit::Minor);
}

SMAuditObject::~SMAuditObject()
{
    try {
        submit();
    } catch (...) {
        SM_TRACE(Failure, "SMAuditObject::~SMAuditObject>>the record could not be completed");
    }
}

void SMAuditObject::submit()
{
    if (!m_writable) {
        m_record->cancel();
        return;
    }
    m_texts.setSuccessFlag(m_result);
    m_record->setResult(static_cast<int>(m_result));

    std::wstring description = m_texts.getAuditDes();
    const bool detailed =
        m_recordDetail && m_detailPackage && m_texts.getAuditMainDes().find(kAuditDetailMarker) != std::wstring::npos;
    if (detailed) {
        description.erase(description.find(kAuditDetailMarker), kAuditDetailMarker.size());
    }
    m_record->setAddInfo(description);
    SM_TRACE(Progress, "SMAuditObject::~SMAuditObject>>record log result:%d detail len:%d", m_result,
             detailed ? m_texts.getAuditMainDes().size() : description.size());

    if (detailed) {
        m_detailPackage->record = std::move(m_record);
        m_detailPackage->texts = m_texts;
        SMDealThread::instance()->putMsg(std::move(m_detailPackage));
    }
}

void SMAuditObject::setList(std::size_t total)
{
    m_texts.setSingleFlag(false);
    m_texts.setTotalNum(total);
}

void SMAuditObject::setListResult(std::size_t succeeded)
{
    m_texts.setSucNum(succeeded);
    if (succeeded >= m_texts.getTotalNum()) {
        m_result = AuditResult::Success;
    } else {
        m_result = succeeded == 0 ? AuditResult::Failure : AuditResult::PartialSuccess;
    }
}

void SMAuditObject::CAuditBegin()
{
    if (m_writable && !m_begun) {
        m_record->setCategory(m_category);
        m_record->CAuditBegin();
        m_begun = true;
    }
}

void SMAuditObject::setToken(const SecurityToken& token)
{
    m_record->setToken(token);
}

void SMAuditObject::setSecurityLevel(Nerbaudit::level level)
{
    m_record->setSecurityLevel(level);
}

void SMAuditObject::setTargetObj(const std::wstring& target)
{
    if (!target.empty()) {
        m_record->setTargetObj(target);
    }
}

void SMAuditObject::setOpName(const std::wstring& operation)
{
    const SMStaticInfo info = describe(operation);
    m_category = info.auditCategory;
    m_record->setOpName(info.operationView.empty() ? L"Unknown Operation" : info.operationView);
}

void SMAuditObject::setAuditParam(const std::wstring& userName, UserType userType, const std::wstring& terminal,
                                  const std::wstring& operation, Nerbaudit::level level)
{
    SM_TRACE(Progress, "Inside SMAuditObject::setAuditParam");
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    m_category = cache.getAuditCategory(operation);
    m_record->setOpName(cache.getOperationView(operation));
    setCaller(userName, userType, narrow(terminal), level);
}

void SMAuditObject::setCaller(const std::wstring& userName, UserType userType, const std::string& terminal,
                              Nerbaudit::level level)
{
    m_record->setuserName(userName);
    m_record->setuserType(userType);
    m_record->setterminal(terminal);
    m_record->setTerminalType(kAnyTerminalType);
    m_record->setTargetObj(SMGlobalInfo::getTargetObject());
    m_record->setSecurityLevel(level);
}

void SMAuditObject::setRecordDetailInfo(std::unique_ptr<AuditDetailBase> package)
{
    m_detailPackage = std::move(package);
}

std::wstring SMAuditObject::convSecond2DateTime(std::int64_t seconds)
{
    if (seconds < 1) {
        SM_TRACE(Progress, "SMAuditObject::convSecond2DateTime>>Online duration less than one second(1s)!");
        seconds = 1;
    }
    return std::to_wstring(seconds / kSecondsPerDay) + textOf(LogResult::Days) +
           std::to_wstring(seconds % kSecondsPerDay / kSecondsPerHour) + textOf(LogResult::Hours) +
           std::to_wstring(seconds % kSecondsPerHour / kSecondsPerMinute) + textOf(LogResult::Minutes) +
           std::to_wstring(seconds % kSecondsPerMinute) + textOf(LogResult::Seconds);
}

} // namespace Nerbsm
