#include "user/accounts/UserNameBlackList.h"

#include <fmt/format.h>

#include "db/engine/SMDBEngine.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/Root.h"
#include "runtime/Text.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {
namespace {

constexpr std::size_t kMaxNameLength = 32;
constexpr std::size_t kMaxNames = 5000;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isRecording()
{
    return SMGlobalInfo::getRecordDeletedUser() != 0;
}

} // namespace

UserNameBlackList::FileResult UserNameBlackList::init()
{
    std::set<std::string> names;
    const auto root = Nerb::rootPath();
    const FileResult result =
        root.empty() ? FileResult::Complete : readBlackListFile(root / "etc/security/blacklist.conf", names);
    const WriteGuard guard(m_mutex);
    m_names = std::move(names);
    return result;
}

UserNameBlackList::FileResult UserNameBlackList::readBlackListFile(const std::filesystem::path& file,
                                                                   std::set<std::string>& names)
{
    auto content = Nerb::readFile(file);
    if (!content) {
        SM_TRACE(Warning, "UserNameBlackList::readBlackListFile>>Fail to open black list file");
        Nerb::warnOperator(fmt::format("cannot read {}: {}; no user name is reserved until it can be read",
                                       file.string(), Nerb::whyUnreadable(file)));
        return FileResult::Unreadable;
    }
    if (content->starts_with(kByteOrderMark)) {
        content->erase(0, kByteOrderMark.size());
    }

    FileResult result = FileResult::Complete;
    std::size_t count = 0;
    for (const std::string& line : splitByChar(*content, '\n')) {
        const std::string_view name = trimmed(line);
        if (name.empty()) {
            SM_TRACE(Warning, "UserNameBlackList::readBlackListFile>>Blank line,ignore it");
        } else if (widen(name).size() > kMaxNameLength) {
            SM_TRACE(Warning, "UserNameBlackList::readBlackListFile>>A word exceed max length,ignore it");
            Nerb::warnOperator(fmt::format("{} holds a name longer than {} characters; the service leaves it out",
                                           file.string(), kMaxNameLength));
            result = FileResult::NameTooLong;
        } else if (++count > kMaxNames) {
            SM_TRACE(Warning, "UserNameBlackList::readBlackListFile>>Reach max count,stop read");
            Nerb::warnOperator(fmt::format("{} holds more than {} names; the service reserves the first {}",
                                           file.string(), kMaxNames, kMaxNames));
            return FileResult::TooManyNames;
        } else {
            names.emplace(name);
        }
    }
    return result;
}

bool UserNameBlackList::check(const std::string& name) const
{
    const ReadGuard guard(m_mutex);
    return m_names.contains(name);
}

void UserNameBlackList::dump() const
{
    const ReadGuard guard(m_mutex);
    for (const std::string& name : m_names) {
        SM_TRACE(Progress, "UserNameBlackList::dump>>%s", name);
    }
    SM_TRACE(Progress, "UserNameBlackList::dump>>word count: %d", m_names.size());
}

int UserNameBlackList::addDeletedUser(const std::wstring& operatorName, std::int32_t operatorID,
                                      const DeletedUsers& users)
{
    if (!isRecording()) {
        return STATUS_OK;
    }
    // Without the largest serial number the new records would repeat old ones.
    const std::optional<int> lastSerial = refreshTableDeletedUser(users.size());
    if (!lastSerial) {
        return STATUS_ERR;
    }
    return SMDBEngine::insertDeletedUserRecords(operatorName, operatorID, users, *lastSerial,
                                                static_cast<std::int32_t>(Clock::now()));
}

bool UserNameBlackList::checkDeleteUser(const std::wstring& name)
{
    if (!isRecording()) {
        return false;
    }
    refreshTableDeletedUser(0);
    const EngineStatus status = SMDBEngine::queryUserIsDeleted(name);
    if (status == STATUS_ERR) {
        SM_TRACE(Failure, "UserNameBlackList::checkDeleteUser>>queryUserIsDeleted, database err %d", status);
    }
    return status == STATUS_USER_DELETED;
}

std::optional<int> UserNameBlackList::refreshTableDeletedUser(std::size_t incoming)
{
    int lastSerial = 0;
    if (SMDBEngine::getMaxRecordFromTableDeletedUser(lastSerial) != STATUS_OK) {
        SM_TRACE(Failure,
                 "UserNameBlackList::::refreshTableDeletedUser>>getMaxRecordFromTableDeletedUser, database err");
        return std::nullopt;
    }
    const int excess = lastSerial - SMGlobalInfo::getRecordDeletedUserNum() + static_cast<int>(incoming);
    if (excess > 0 && SMDBEngine::deleteRecordFromTableDeletedUserByCond(excess) != STATUS_OK) {
        SM_TRACE(Failure,
                 "UserNameBlackList::::refreshTableDeletedUser>>deleteRecordFromTableDeletedUserByCond, database err");
    }
    return lastSerial;
}

} // namespace Nerbsm
