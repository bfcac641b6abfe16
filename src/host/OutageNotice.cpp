/*
 * Counts failed tries in a row and speaks only when the count crosses the threshold. `failed`
 * raises the count and gives the outage sentence on the try that reaches `kFailedTries`;
 * `answered` clears the count and speaks only if it had got that far.
 */
#include "host/OutageNotice.h"

#include <fmt/format.h>

#include "host/DatabaseAdvice.h"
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

void OutageNotice::failed(std::string_view said)
{
    // The count stops at the threshold, so it cannot overflow in a long outage. With 2, the first
    // failure makes it 1 and returns, the second makes it 2 and tells, and the third returns
    // before the increment.
    if (m_failedTries >= kFailedTries || ++m_failedTries < kFailedTries) {
        return;
    }
    tell(Nerbsm::OperatorNotice::DatabaseUnreachable, sentenceFor(said));
}

std::string OutageNotice::sentenceFor(std::string_view said) const
{
    if (const std::string refusal = refusalOf(said, m_database); !refusal.empty()) {
        // Until the server lets the service in, the claim goes unconfirmed.
        return fmt::format("{}: the service answers no call until the server {}; {}", refusal,
                           refusesThePassword(said) ? "takes it" : "lets it in",
                           adviceForEntry(said, m_database, m_user));
    }
    return fmt::format(
        "the database {} cannot be reached: the service goes on, and what needs the database fails until "
        "it answers again; {} says why",
        m_database, (rootPath() / "var/log/trace.log").string());
}

void OutageNotice::answered()
{
    // Read before the reset, which would wipe out the only record that the outage was told.
    const bool wasTold = m_failedTries >= kFailedTries;
    m_failedTries = 0;
    if (wasTold) {
        tell(Nerbsm::OperatorNotice::DatabaseAnswers, fmt::format("the database {} answers again", m_database));
    }
}

} // namespace Nerb
