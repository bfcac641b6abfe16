#include "platform/os/Utf8.h"
#include "runtime/settings/LogResult.h"
#include "support/Users.h"
#include "transfer/TransferManager.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm::Testing {
namespace {

using testing::HasSubstr;

class Task : public Service {
protected:
    static TransferManager& transfer() { return *TransferManagerSingleton::instance(); }

    static int startTask(const SecurityToken& token, int type = TransferManager::kImport)
    {
        int id = 0;
        transfer().startTask(token, type, id);
        return id;
    }

    int giveWrongPassword(int type = TransferManager::kImport)
    {
        int count = -1;
        transfer().wrongPwdEndTask(admin(), startTask(admin(), type), "wrong password", count);
        return count;
    }

    static std::size_t recordCount()
    {
        settle();
        return auditRecords().size();
    }

    static std::string lastDetail() { return lastAudit()["detail"]; }
    static auto cause(LogResult reason) { return HasSubstr(narrow(textOf(reason))); }
};

TEST_F(Task, OneRunsAtATimeUntilItsOwnerLogsOut)
{
    const auto owner = login(userIn(admin(), L"owner", {L"SMManagers"}));
    const auto before = recordCount();
    const int first = startTask(owner);
    EXPECT_EQ(recordCount(), before);

    EXPECT_THROW(startTask(admin()), SM_TASK_IS_RUNNING);
    EXPECT_THAT(lastDetail(), cause(LogResult::TransferTaskRunning));

    logout(owner);
    const int second = startTask(admin());
    EXPECT_THROW(transfer().endTask(admin(), first, 0, ""), SM_TASKID_NOT_EXIST);
    EXPECT_THAT(lastDetail(), cause(LogResult::UnknownTransferTask));
    transfer().endTask(admin(), second, 2, "some failed");
    EXPECT_THAT(lastDetail(), testing::StartsWith("some failed\n"));
    EXPECT_THROW(transfer().endTask(admin(), 0, 0, ""), SM_TASKID_NOT_EXIST);

    const auto recorded = recordCount();
    transfer().endTask(admin(), startTask(admin()), 5, "");
    EXPECT_EQ(recordCount(), recorded);
}

TEST_F(Task, IsOnlyForThoseWhoMayCreateUsersAndAreInNoSSAGroup)
{
    UserGroupManagerSingleton::instance()->createUserGroup(admin(), {{L"Regional", 0, SSA_GROUP, L""}, -1});

    EXPECT_THROW(startTask(login(userIn(admin(), L"rita", {L"Regional"}))), SM_EXCEED_RIGHT);
    const auto alice = login(userIn(admin(), L"alice"));
    settle();
    EXPECT_THROW(startTask(alice), SM_EXCEED_RIGHT);
    EXPECT_THAT(lastDetail(), cause(LogResult::ExceedRight));
    EXPECT_THROW(startTask({}), SM_INVALID_TOKEN);
}

TEST_F(Task, TimesOutAfterHalfAnHour)
{
    const auto service = serviceToken();
    const int id = startTask(admin());
    const auto timedOut = [] {
        return testing::Matches(testing::Contains(
            testing::ResultOf([](const nlohmann::json& record) { return record["detail"].get<std::string>(); },
                              cause(LogResult::TransferTaskTimedOut))))(auditRecords());
    };

    pass(29min);
    EXPECT_FALSE(timedOut());
    pass(4min);

    EXPECT_TRUE(timedOut());
    EXPECT_THROW(transfer().endTask(service, id, 0, ""), SM_TASKID_NOT_EXIST);
}

TEST_F(Task, TenWrongImportPasswordsLockForADay)
{
    EXPECT_EQ(giveWrongPassword(TransferManager::kExport), 0);
    for (int count = 1; count < 10; ++count) {
        ASSERT_EQ(giveWrongPassword(), count);
    }
    EXPECT_STREQ(thrownBy<SM_TASK_IS_LOCKED>([&] { giveWrongPassword(); }).text, "86400");
    EXPECT_THAT(lastDetail(), HasSubstr("wrong password"));
    EXPECT_THAT(root.read("var/log/system.log"), HasSubstr("18020"));

    pass(1h);
    EXPECT_NEAR(std::stoi(thrownBy<SM_TASK_IS_LOCKED>([&] { startTask(serviceToken()); }).text.in()), 82800, 60);

    pass(23h + 1min);
    EXPECT_THAT(root.read("var/log/system.log"), HasSubstr("18021"));
    int count = 0;
    transfer().wrongPwdEndTask(serviceToken(), startTask(serviceToken()), "", count);
    EXPECT_EQ(count, 1);
}

} // namespace
} // namespace Nerbsm::Testing
