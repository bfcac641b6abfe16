#include "framework/audit/SMAuditDetailPkg.h"

#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/Text.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {
namespace {

/// The setting counts kilobytes of two-byte characters.
constexpr std::size_t kCharactersPerKilobyte = 512;
constexpr std::size_t kRoomForEllipsis = 3;

/// A detailed description, with its first line apart.
struct Details {
    std::wstring heading = L"User(group) name";
    std::wstring name = L"unknown User(group)";
    std::wstring body;
};

/// The first line is "label: name" and a closing text, which the name itself may well contain.
Details split(const std::wstring& text, const std::wstring& name)
{
    const std::wstring& separator = textOf(LogResult::LabelSeparator);
    const std::wstring& closing = textOf(LogResult::DetailHeadEnd);
    const std::size_t start = text.find(separator + name + closing + L'\n');
    if (start == std::wstring::npos || separator.empty() || closing.empty()) {
        return {.body = text};
    }
    const std::size_t end = start + separator.size() + name.size();
    return {text.substr(0, end), name, text.substr(end + closing.size())};
}

/// Writes the whole description to a document, and says where it is.
std::wstring writeToFile(const Details& details, const std::wstring& summary, const SecurityInfo& record)
{
    std::string base = narrow(details.name) + '_';
    appendLocalTimeString(Clock::now(), "%d%02d%02d%02d%02d%02d", base);
    const std::string document = RecordAuthDetail::makeFileName(base);

    const std::size_t labelEnd = details.heading.find(textOf(LogResult::LabelSeparator));
    const std::wstring label =
        labelEnd == std::wstring::npos ? textOf(LogResult::DetailGroup) : details.heading.substr(0, labelEnd);
    const auto files = RecordAuthDetail::createFile(
        document,
        {narrow(textOf(LogResult::Terminal)), narrow(textOf(LogResult::DetailOperator)), narrow(label),
         narrow(textOf(LogResult::DetailRights))},
        {record.getterminal(), narrow(record.getuserName()), narrow(details.name), narrow(summary + details.body)});
    if (!files) {
        SM_TRACE(Progress, "SMDealThread::UpdateSMDetailedAuditInfo>>> File Creation failed %s", document);
        return textOf(LogResult::DetailNotWrittenTo) + RecordAuthDetail::getDetailFolder();
    }
    std::wstring places = textOf(LogResult::DetailWrittenTo);
    for (const std::string& file : *files) {
        places += RecordAuthDetail::getDetailFolder() + widen(file) + L' ';
    }
    return places;
}

/// Fills in the marker at `marker`, and adds the items of the access records to the counts.
Details compose(SMAuditDetailPkg& package, std::size_t marker)
{
    const std::size_t setItems = package.detail.count();
    std::wstring name = package.groupName;
    std::wstring detail = RecordAuthDetail::buildGroupUserDetail(name);
    detail += package.detail.buildGroupAccessDetail(package.records);

    SMAuditDes& texts = package.texts;
    const std::size_t recordItems = package.detail.count() - setItems;
    texts.setTotalNum(texts.getTotalNum() + recordItems);
    texts.setSucNum(texts.getSucNum() + recordItems);
    return split(std::wstring(texts.getAuditMainDes()).replace(marker, kAuditDetailMarker.size(), detail), name);
}

} // namespace

void UpdateSMDetailedAuditInfo(IBasePkg& posted)
{
    auto* package = dynamic_cast<SMAuditDetailPkg*>(&posted);
    if (!package) {
        SM_TRACE(Failure, "SMDealThread::UpdateSMDetailedAuditInfo wrong pkg");
        return;
    }
    if (!package->record) {
        SM_TRACE(Failure, "SMDealThread::UpdateSMDetailedAuditInfo NULL pointer auditInfo");
        return;
    }
    const std::size_t marker = package->texts.getAuditMainDes().find(kAuditDetailMarker);
    if (marker == std::wstring::npos) {
        SM_TRACE(Failure, "SMDealThread::UpdateSMDetailedAuditInfo no occupy string");
        return;
    }

    const Details details = compose(*package, marker);
    const std::wstring summary = package->texts.getSuccessInfo();
    std::wstring text = summary + details.heading + kItemEnd + details.body;
    const std::size_t limit = SMGlobalInfo::getRecordDetailLength() * kCharactersPerKilobyte;
    if (details.body.size() > limit) {
        SM_TRACE(Progress, "Log info string exceeds %dk", SMGlobalInfo::getRecordDetailLength());
        text.resize(limit - kRoomForEllipsis);
        text += textOf(LogResult::Ellipsis) + L"    " + writeToFile(details, summary, *package->record);
    }
    package->record->setAddInfo(std::move(text));
}

} // namespace Nerbsm
