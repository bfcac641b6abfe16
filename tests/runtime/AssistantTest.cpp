#include <future>

#include "platform/config/Setting.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/service/SMAssistantImpl.h"
#include "session/SessionCenter.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using enum ExeTestCmd::Result;

class Assistant : public Service {
protected:
    static std::int16_t run(const wchar_t* command) { return SMAssistantSingleton::instance()->docommand(command); }

    static std::string neUserPolicy(const std::string& key)
    {
        std::string value;
        Setting::instance()->getParamValue("/nerb/security/neuser/policy/" + key, value);
        return value;
    }
};

TEST_F(Assistant, AMalformedCommandIsAnsweredWithItsFaultAndChangesNothing)
{
    const std::pair<const wchar_t*, ExeTestCmd::Result> cases[] = {
        {nullptr, NoName},
        {L"reloadConfig", NoName},
        {L"ReloadConfig;", UnknownName},
        {L"setSessionMode;mode,Single", Failed},
        {L"changeUserPwdLastChangeDate;user,Administrator;changeDays;isToFuture,true;", WrongParameter},
        {L"changeUserPwdLastChangeDate;user,nobody;changeDays,1;isToFuture,true;", Failed},
        {L"setNEUserPolicy;AllowMultiNEUserOnNE,NO;AllowMultiNEUserToUser,yes;", WrongParameter},
        {L"testLock;open,maybe;", WrongParameter},
    };
    setSetting("neuser/policy/AllowMultiNEUserOnNE", "YES");

    for (const auto& [command, result] : cases) {
        EXPECT_EQ(run(command), result) << narrow(command ? command : L"null");
    }
    EXPECT_EQ(neUserPolicy("AllowMultiNEUserOnNE"), "YES");
}

TEST_F(Assistant, CommandsChangeTheModeAndTheSettings)
{
    EXPECT_EQ(run(L"setSessionMode;noise;mode,Single;mode,Multi;"), Done);
    EXPECT_EQ(SessionCenterSingleton::instance()->getSessionMode(), SMGlobalInfo::SingleSession);
    EXPECT_EQ(run(L"setSessionMode;mode,single;"), Done);
    EXPECT_EQ(SessionCenterSingleton::instance()->getSessionMode(), SMGlobalInfo::MultiSession);

    EXPECT_EQ(run(L"setNEUserPolicy;AllowMultiNEUserOnNE,NO;AllowMultiNEUserToUser,YES;"), Done);
    EXPECT_EQ(neUserPolicy("AllowMultiNEUserOnNE"), "NO");
    EXPECT_EQ(neUserPolicy("AllowMultiNEUserToUser"), "YES");

    setSetting("common/isUserNameSensitive", "YES");
    ASSERT_FALSE(SMGlobalInfo::getUserNameSensitive());
    EXPECT_EQ(run(L"reloadConfig;"), Done);
    EXPECT_TRUE(SMGlobalInfo::getUserNameSensitive());
}

TEST_F(Assistant, APasswordsDateMovesEitherWay)
{
    createUser(admin(), L"alice");
    const std::int32_t base = storedAccount(L"alice").pwdBaseTime;

    EXPECT_EQ(run(L"changeUserPwdLastChangeDate;user,alice;changeDays,10;isToFuture,false;"), Done);
    EXPECT_EQ(run(L"changeUserPwdLastChangeDate;user,alice;changeDays,3;isToFuture,true;"), Done);

    EXPECT_EQ(storedAccount(L"alice").pwdBaseTime, base - 7 * 86400);
    EXPECT_EQ(count("tbl_SMUser where nerb_passwordexpirydate = :1", base - 7 * 86400), 1);
}

TEST_F(Assistant, TheSessionCheckForcesOutADisabledUserAtOnce)
{
    const SecurityToken alice = login(userIn(admin(), L"alice"));
    settle();
    db()->execute("update tbl_SMUser set nerb_accountvalidity = 0 where UserName = 'alice'");
    SMRelCacheMgr::instance()->editUser(userID(L"alice"), [](SMUserInfo& user) { user.accountValidity = false; });
    ASSERT_TRUE(isLive(alice));

    EXPECT_EQ(run(L"exceptionSessionChk;"), Done);

    EXPECT_FALSE(isLive(alice));
}

TEST_F(Assistant, RequestsGetThroughTheLockTestUntilItIsEnded)
{
    auto loop = std::async(std::launch::async, run, L"testLock;open,yes;");

    createUser(admin(), L"alice");
    EXPECT_EQ(loop.wait_for(0s), std::future_status::timeout);

    do {
        ASSERT_EQ(run(L"testLock;open,no;"), Done);
    } while (loop.wait_for(10ms) == std::future_status::timeout);
    EXPECT_EQ(loop.get(), Done);
}

TEST_F(Assistant, DumpsReachTheTraceWithoutASecret)
{
    const SecurityToken token = admin();
    const SMAssistantImpl& assistant = *SMAssistantSingleton::instance();
    Nerb::TraceClient::setLevel(Nerb::TraceLevel::Detail);

    for (const wchar_t* cache :
         {L"SMStaticTypeCache", L"AccessCache", L"SOCache", L"DevOprSetManager", L"SMGlobalInfo", L"SessionCenter"}) {
        assistant.dump((std::wstring(L"dump ") + cache).c_str());
    }
    EXPECT_THROW(assistant.dump(L"dump AccessCache "), SMAS_UNKNOWN_COMMAND);
    EXPECT_THROW(assistant.dump(nullptr), SMAS_UNKNOWN_COMMAND);

    const std::string storedPassword = *db()->value<std::string>("select nerb_password from tbl_SMUser");
    const std::string tokenText(token.get_buffer(), token.get_buffer() + token.length());
    stop();
    const std::string trace = root.read("var/log/trace.log");
    EXPECT_THAT(trace, ::testing::AllOf(::testing::HasSubstr("dump>>OID :#SecurityApplication"),
                                        ::testing::HasSubstr("_sessionMap sessionID=")));
    for (const std::string& secret :
         {std::string(kAdminPassword), storedPassword.substr(0, 32), tokenText.substr(tokenText.size() - 24, 20)}) {
        EXPECT_EQ(trace.find(secret), std::string::npos);
    }
}

} // namespace
} // namespace Nerbsm::Testing
