#include "platform/os/Clock.h"
#include "support/Service.h"
#include "transfer/AutoWriteLog.h"

namespace Nerbsm::Testing {
namespace {

TEST_F(Service, ScopedLogIsWrittenAsAFailureUnlessToldOtherwise)
{
    const SecurityToken& token = admin();
    {
        AutoWriteLog log(token, 7);
        log.appendDetail(L"one ");
        log.addDetailLine(L"line");
        log.appendTaskTimeInfo(static_cast<std::int32_t>(Clock::now() - 60));
    }
    const nlohmann::json record = lastAudit();
    EXPECT_EQ(record["user"], "Administrator");
    EXPECT_EQ(record["operation"], "Transfer security data");
    EXPECT_EQ(record["result"], 1);
    EXPECT_THAT(
        record["detail"].get<std::string>(),
        testing::MatchesRegex("one line\nRunning period: [-0-9]{10} [:0-9]{8}(DST)?~[-0-9]{10} [:0-9]{8}(DST)?\n"));

    AutoWriteLog(token, 0).setEnabled(false);
    EXPECT_EQ(lastAudit(), record);
}

} // namespace
} // namespace Nerbsm::Testing
