#include <fmt/format.h>
#include <gmock/gmock.h>

#include "platform/config/Setting.h"
#include "runtime/Text.h"
#include "runtime/settings/ConfFile.h"
#include "runtime/settings/LogResult.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "support/TempRoot.h"

namespace Nerbsm {
namespace {

using Info = SMGlobalInfo;

class Settings : public testing::Test {
protected:
    Settings() { root.write("etc/conf/settings.xml", "<config name='nerb'/>"); }
    ~Settings() override { Info::reset(); }

    static void set(const std::string& key, const std::string& value)
    {
        ASSERT_EQ(Setting::instance()->setParam("/nerb/security/" + key, value), 0);
    }

    Testing::TempRoot root;
};

TEST_F(Settings, AbsentOnesFallBack)
{
    Info::init();

    EXPECT_EQ(Info::getSuperUser(), L"Administrator");
    EXPECT_EQ(Info::getLoginMode(), LoginMode::Local);
    EXPECT_EQ(Info::getfirstQueryNum(), 0);
    EXPECT_EQ(Info::getTimeOfSessionCallBack(), 12);
    EXPECT_TRUE(Info::isSupportUserManager());
    EXPECT_TRUE(Info::getSendAlarmFlag());
    EXPECT_EQ(textOf(LogResult::InvalidToken), L"Invalid token");
    EXPECT_EQ(textOf(LogResult::Yes), L"Yes");
    EXPECT_EQ(textOf(LogResult::DetailRights), L"");
    EXPECT_EQ(textOf(static_cast<LogResult>(300)), L"Probable cause");
}

TEST_F(Settings, NumbersKeepTheirBounds)
{
    const struct {
        const char* key;
        std::int32_t (*read)();
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"common/RecordDeletedUserNum", Info::getRecordDeletedUserNum, "0", 10000},
        {"common/RecordDeletedUserNum", Info::getRecordDeletedUserNum, "20000", 10000},
        {"common/RecordDeletedUserNum", Info::getRecordDeletedUserNum, "70000", 4464},
        {"common/TimeOfSessionCallBack", Info::getTimeOfSessionCallBack, "-1", 12},
        {"RecordAuthDetail/RecordMaxCapacity", Info::getRecordMaxCapacity, "100", 100},
        {"RecordAuthDetail/RecordMaxCapacity", Info::getRecordMaxCapacity, "99", 2048},
        {"RecordAuthDetail/RecordMaxCapacity", Info::getRecordMaxCapacity, "120a", 2048},
        {"RecordAuthDetail/RecordDetailLength", Info::getRecordDetailLength, "101", 8},
    };
    for (const auto& [key, read, text, expected] : cases) {
        set(key, text);
        Info::init();
        EXPECT_EQ(read(), expected) << key << " = " << text;
    }
}

TEST_F(Settings, SwitchesOfTheConfFileTakeOnlyTheirValues)
{
    const struct {
        const char* key;
        const char* text;
        int expected;
        int (*read)();
    } cases[] = {
        {"PasswordEncrypAlg", "2", 2, [] { return int{Info::getPasswordEncrypAlgFlag()}; }},
        {"PasswordEncrypAlg", "5", 5, [] { return int{Info::getPasswordEncrypAlgFlag()}; }},
        {"PasswordEncrypAlg", "1", 4, [] { return int{Info::getPasswordEncrypAlgFlag()}; }},
        {"PasswordEncrypAlg", "6", 4, [] { return int{Info::getPasswordEncrypAlgFlag()}; }},
        {"PasswordEncrypAlg", "3a", 4, [] { return int{Info::getPasswordEncrypAlgFlag()}; }},
        {"PasswordEncrypAlg", "", 4, [] { return int{Info::getPasswordEncrypAlgFlag()}; }},
        {"ldapServerSupportSSO", "1", 1, [] { return int{Info::getLDAPServerSupportSSOFlag()}; }},
        {"ldapServerSupportSSO", "2", 0, [] { return int{Info::getLDAPServerSupportSSOFlag()}; }},
        {"isRecordRemoteUserPwd", "no", 0, [] { return int{Info::getIsRecordRemoteUserPwdFlag()}; }},
        {"isRecordRemoteUserPwd", "", 1, [] { return int{Info::getIsRecordRemoteUserPwdFlag()}; }},
        {"isRecordRemoteUserPwd", "NEVER", 1, [] { return int{Info::getIsRecordRemoteUserPwdFlag()}; }},
    };
    for (const auto& [key, text, expected, read] : cases) {
        root.write("etc/conf/smconf.xml", fmt::format(R"(<config name="SM"><group name="common">
            <param name="{}" value="{}"/></group></config>)",
                                                      key, text));
        Info::init();
        EXPECT_EQ(read(), expected) << key << " = " << text;
    }
}

TEST_F(Settings, TheDatabaseKeepsAtLeastTenConnections)
{
    set("databaseparam/sm_dbase/dbname", "sm");
    Info::init();
    EXPECT_EQ(Info::getSMDBMaxConn(), 10U);
    EXPECT_EQ(Info::getSMDBMinConn(), 0U);

    set("databaseparam/sm_dbase/dbMaxConn", "5");
    set("databaseparam/sm_dbase/dbMinConn", "3");
    Info::init();
    EXPECT_EQ(Info::getSMDBMaxConn(), 10U);
    EXPECT_EQ(Info::getSMDBMinConn(), 3U);

    set("databaseparam/sm_dbase/dbMaxConn", "12");
    Info::init();
    EXPECT_EQ(Info::getSMDBMaxConn(), 12U);
}

TEST_F(Settings, TheLoginSwitchesFollowTheMode)
{
    root.write("etc/security/auth.cfg", "AuthType = 0\n");
    set("common/SycnRemoteUserGroup", "1");
    set("common/LoginMode", "remote");
    Info::init();
    EXPECT_FALSE(Info::isRemoteLoginMode() || Info::isSycnRemoteUserGroup());

    set("common/LoginMode", "RemoteLocal");
    EXPECT_TRUE(Info::load3AConfig());
    EXPECT_FALSE(Info::load3AConfig());
    EXPECT_EQ(Info::getLoginMode(), LoginMode::RemoteLocal);
    EXPECT_TRUE(Info::isSycnRemoteUserGroup() && Info::isBindRemoteUserGroups());
    EXPECT_FALSE(Info::isSupportUserManager());
}

TEST_F(Settings, AReloadKeepsTheStartTimeAndWhatReadersHold)
{
    Info::init();
    const std::int64_t started = Info::getSecurityServiceStartTime();
    const std::wstring& held = textOf(LogResult::Succeeded);

    root.write("platform/conf/security/locale/english/smInternalRes.xml", R"(<c name="SMInternal"><g name="details">
        <param name="1" value="Gelungen"/><param name="2" value=""/></g></c>)");
    Clock::advance(std::chrono::hours(1));
    Info::init();

    EXPECT_EQ(Info::getSecurityServiceStartTime(), started);
    EXPECT_EQ(held, L"Succeeded");
    EXPECT_EQ(textOf(LogResult::Succeeded), L"Gelungen");
    EXPECT_EQ(textOf(LogResult::Failed), L"Failed");
}

TEST_F(Settings, KeyValueFilesKeepTheirQuirks)
{
    const std::string lines = "#A=1\n A = 0 \r\nA=2\n #B=x=é\n=nameless\nno separator\nL=" + std::string(498, 'v');
    ConfFile::Entries entries;
    ASSERT_TRUE(ConfFile::loadFile(root.write("a.cfg", lines), '=', entries));
    EXPECT_EQ(entries, (ConfFile::Entries{{"A", "0"}, {"#B", "x=é"}, {"", "nameless"}, {"L", std::string(380, 'v')}}));
    EXPECT_FALSE(ConfFile::loadFile(root.write("a.cfg", "#A=1\n"), '=', entries));
}

TEST(Names, EachKindHasItsRule)
{
    using enum SpecialCharType;
    const std::tuple<std::wstring, SpecialCharType, bool> cases[] = {
        {std::wstring(32, L'网'), User, true},
        {std::wstring(33, L'a'), User, false},
        {std::wstring(50, L'a'), UserGroup, true},
        {std::wstring(51, L'a'), UserGroup, false},
        {L"_privateX", UserGroup, false},
        {L"_privateX", User, true},
        {L"A(1)/B", Set, true},
        {L"A(1)/B", NEUser, false},
        {L"a b", User, true},
        {L" a", Set, false},
        {L"a;b", Set, false},
        {L"", User, false},
    };
    for (const auto& [name, kind, valid] : cases) {
        EXPECT_EQ(isValidName(name, kind), valid) << narrow(name);
    }
}

} // namespace
} // namespace Nerbsm
