#include "domain/admin/LawText.h"

#include "platform/log/Trace.h"
#include "platform/os/Files.h"
#include "platform/os/Utf8.h"
#include "runtime/settings/SMXMLParser.h"

namespace Nerbsm {

std::optional<std::wstring> LawText::read(const std::string& fileName)
{
    constexpr std::size_t kLongestText = 2048;

    const std::filesystem::path file = SMXMLParser::localeFile(fileName);
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) {
        SM_TRACE(Failure, "DomainManagerImpl::do_getLaw>>read %s attribute fail", file);
        return std::nullopt;
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_getLaw>>file name is %s, last modify time %ld", fileName,
             std::chrono::file_clock::to_sys(modified).time_since_epoch() / std::chrono::seconds(1));

    const std::lock_guard guard(m_mutex);
    if (fileName.empty() || fileName != m_lawFileName || modified > m_lawFileTime) {
        const auto bytes = Nerb::readFile(file);
        if (!bytes) {
            SM_TRACE(Failure, "DomainManagerImpl::do_getLaw>>read %s fail", file);
            return std::nullopt;
        }
        const std::string_view text = Nerb::cutUtf8(*bytes, kLongestText);
        SM_TRACE(Progress, "DomainManagerImpl::do_getLaw>>read file size is %d", text.size());
        m_lawFileName = fileName;
        m_lawFileTime = modified;
        m_lawContent = widen(text);
    }
    return m_lawContent;
}

} // namespace Nerbsm
