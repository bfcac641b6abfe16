#include "host/OutageNotice.h"

#include <fmt/format.h>

#include "platform/log/OperatorWarnings.h"
#include "platform/os/Root.h"
#include "runtime/OperatorNotice.h"
#include "runtime/Text.h"

namespace Nerb {
namespace {

void tell(Nerbsm::OperatorNotice notice, const std::string& sentence)
{
    noticeOperator(sentence);
    Nerbsm::tellOperator(notice, Nerbsm::widen(sentence));
}

} // namespace

void OutageNotice::failed()
{
    if (m_failedTries < kFailedTries && ++m_failedTries == kFailedTries) {
        tell(Nerbsm::OperatorNotice::DatabaseUnreachable,
             fmt::format("the database {} cannot be reached: the service goes on, and what needs the database fails "
                         "until it answers again; {} says why",
                         m_database, (rootPath() / "var/log/trace.log").string()));
    }
}

void OutageNotice::answered()
{
    const bool wasTold = m_failedTries >= kFailedTries;
    m_failedTries = 0;
    if (wasTold) {
        tell(Nerbsm::OperatorNotice::DatabaseAnswers, fmt::format("the database {} answers again", m_database));
    }
}

} // namespace Nerb
