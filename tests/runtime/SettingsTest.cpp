#include <fmt/format.h>
#include <gmock/gmock.h>

#include "platform/config/Setting.h"
#include "platform/log/OperatorWarnings.h"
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
        {"common/RecordDeletedUserNum", Info::getRecordDeletedUserNum, "70000", 10000},
        {"common/TimeOfSessionCallBack", Info::getTimeOfSessionCallBack, "-1", 12},
        {"common/TimeOfSessionCallBack", Info::getTimeOfSessionCallBack, "40000", 12},
        {"common/TimeOfSessionCallBack", Info::getTimeOfSessionCallBack, "abc", 12},
        {"common/MaxSysCrlNum", Info::getMaxSysCrlNum, "99999999", 99999999},
        {"common/MaxSysCrlNum", Info::getMaxSysCrlNum, "0", 0},
        {"common/MaxSysCrlNum", Info::getMaxSysCrlNum, "abc", 0},
        {"common/MaxSysCrlNum", Info::getMaxSysCrlNum, "", 65536},
        {"common/RecordDeletedUserNum", Info::getRecordDeletedUserNum, "12abc", 12},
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

// A value that breaks its rule is named, and gives what the service always took from it: the digits that it starts
// with, 0 without them, or the other word of a switch that is on for one word only.
TEST_F(Settings, AWrongValueGivesWhatTheServiceAlwaysTookFromIt)
{
    const struct {
        const char* group;
        const char* key;
        const char* text;
        int expected;
        bool named;
        int (*read)();
    } cases[] = {
        {"common", "BindUserGroupMode", "Foo", 0, true, [] { return int{Info::isBindRemoteUserGroups()}; }},
        {"common", "BindUserGroupMode", "", 1, false, [] { return int{Info::isBindRemoteUserGroups()}; }},
        {"common", "SupportUserManager", "Foo", 1, true, [] { return int{Info::isSupportUserManager()}; }},
        {"common", "SupportUserManager", "", 0, false, [] { return int{Info::isSupportUserManager()}; }},
        {"common", "3AUserDefaultValidDay", "abc", 0, true, [] { return int{Info::get3AUserDefaultValidDay()}; }},
        {"common", "3AUserDefaultValidDay", "-5", -5, false, [] { return int{Info::get3AUserDefaultValidDay()}; }},
        {"common", "3AUserDefaultValidDay", "", 30, false, [] { return int{Info::get3AUserDefaultValidDay()}; }},
        {"common", "ActiveSessionFlag", "abc", 0, true, [] { return int{Info::getActiveSessionFlag()}; }},
        {"common", "ActiveSessionFlag", "2", 1, true, [] { return int{Info::getActiveSessionFlag()}; }},
        {"common", "RecordDeletedUser", "abc", 0, true, [] { return int{Info::getRecordDeletedUser()}; }},
        {"common", "SycnRemoteUserGroup", "01", 1, false, [] { return int{Info::isSycnRemoteUserGroup()}; }},
        {"common", "SycnRemoteUserGroup", "1x", 0, true, [] { return int{Info::isSycnRemoteUserGroup()}; }},
        {"common", "SycnRemoteUserGroup", "2", 0, true, [] { return int{Info::isSycnRemoteUserGroup()}; }},
        {"accessprio", "Prio_SUBTREE", "abc", 0, true, [] { return int{Info::getPrioSubtree()}; }},
        {"accessprio", "Prio_OBJ_OP", "", 0, true, [] { return int{Info::getPrioOBJOP()}; }},
        {"accessprio", "Prio_OBJ_OP", "7x", 7, true, [] { return int{Info::getPrioOBJOP()}; }},
        {"accessprio", "ParentHighPrio", "Foo", 0, true, [] { return int{Info::isParentHighPrio()}; }},
        {"accessprio", "ParentHighPrio", "", 0, true, [] { return int{Info::isParentHighPrio()}; }},
    };
    root.write("etc/security/auth.cfg", "AuthType = 0\n");
    std::vector<std::string> heard;
    const Nerb::OperatorWarnings listening([&](const std::string& sentence) { heard.push_back(sentence); });
    for (const auto& [group, key, text, expected, named, read] : cases) {
        Info::reset();
        root.write("etc/conf/settings.xml", "<config name='nerb'/>");
        set("common/LoginMode", "Remote");
        set(fmt::format("{}/{}", group, key), text);
        heard.clear();
        Info::init();
        EXPECT_EQ(read(), expected) << key << " = " << text;
        const std::string sentence = fmt::format("the setting {} in {} is \"{}\"", key, Setting::file().string(), text);
        EXPECT_EQ(std::ranges::count_if(heard, [&](const std::string& told) { return told.starts_with(sentence); }),
                  named ? 1 : 0)
            << key << " = " << text;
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
        {"ldapServerSupportSSO", "01", 1, [] { return int{Info::getLDAPServerSupportSSOFlag()}; }},
        {"ldapServerSupportSSO", "1x", 0, [] { return int{Info::getLDAPServerSupportSSOFlag()}; }},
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

    set("databaseparam/sm_dbase/dbMinConn", "50");
    Info::init();
    EXPECT_EQ(Info::getSMDBMinConn(), 12U);
}

// A wait for a lock must end as a lock time-out, before the deadline of the statement that waits.
TEST_F(Settings, TheStatementTimeoutOutlastsTheLockTimeout)
{
    using std::chrono::seconds;
    const struct {
        const char* lock;
        const char* statement;
        seconds expectedLock;
        seconds expectedStatement;
    } cases[] = {
        {nullptr, nullptr, seconds(5), seconds(7)}, {"1", "3", seconds(1), seconds(3)},
        {"1", "2", seconds(1), seconds(3)},         {"30", nullptr, seconds(30), seconds(32)},
        {"0", "x", seconds(5), seconds(7)},
    };
    for (const auto& [lock, statement, expectedLock, expectedStatement] : cases) {
        Info::reset();
        root.write("etc/conf/settings.xml", "<config name='nerb'/>");
        set("databaseparam/sm_dbase/dbname", "sm");
        for (const auto& [key, text] : {std::pair{"lockTimeout", lock}, std::pair{"statementTimeout", statement}}) {
            if (text != nullptr) {
                set(std::string("databaseparam/sm_dbase/") + key, text);
            }
        }
        Info::init();
        EXPECT_EQ(Info::getSMDBLockTimeout(), expectedLock)
            << (lock ? lock : "-") << ", " << (statement ? statement : "-");
        EXPECT_EQ(Info::getSMDBStatementTimeout(), expectedStatement);
    }
}

// A reload that finds a wrong or empty time-out keeps the one in use, and names it with that value.
TEST_F(Settings, AReloadKeepsTheTimeoutsInUseForAWrongValue)
{
    using std::chrono::seconds;
    set("databaseparam/sm_dbase/dbname", "sm");
    set("databaseparam/sm_dbase/lockTimeout", "9");
    set("databaseparam/sm_dbase/statementTimeout", "20");
    Info::init();
    std::vector<std::string> heard;
    const Nerb::OperatorWarnings listening([&](const std::string& sentence) { heard.push_back(sentence); });
    for (const char* text : {"abc", "", "605"}) {
        set("databaseparam/sm_dbase/lockTimeout", text);
        set("databaseparam/sm_dbase/statementTimeout", text);
        Info::init();
        EXPECT_EQ(Info::getSMDBLockTimeout(), seconds(9)) << text;
        EXPECT_EQ(Info::getSMDBStatementTimeout(), seconds(20)) << text;
        EXPECT_THAT(heard, testing::Contains(fmt::format("the setting lockTimeout in {} is \"{}\", and must be a "
                                                         "number of seconds from 1 to 600; the service uses 9 seconds",
                                                         Setting::file().string(), text)));
    }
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

TEST_F(Settings, GrantTypesTakeTheirPriorities)
{
    set("accessprio/Prio_SUBTREE", "7");
    set("accessprio/Prio_OBJ_OP", "9");
    set("accessprio/ParentHighPrio", "NO");
    Info::init();

    using enum Info::AccessGrantType;
    EXPECT_EQ(Info::getPrioOfGrantType(SUBTREE), 7);
    EXPECT_EQ(Info::getPrioOfGrantType(MOC_ALL_OP), Info::getPrioMOCALLOP());
    EXPECT_EQ(Info::getPrioOfGrantType(MOC_OP), Info::getPrioMOCOP());
    EXPECT_EQ(Info::getPrioOfGrantType(OBJ_ALL_OP), Info::getPrioOBJALLOP());
    EXPECT_EQ(Info::getPrioOfGrantType(OBJ_OP), 9);
    EXPECT_EQ(Info::getPrioOfGrantType(static_cast<Info::AccessGrantType>(0)), 9);
    EXPECT_EQ(std::tuple(Info::getPrioSubtree(), Info::getPrioMOCALLOP(), Info::getPrioMOCOP(), Info::getPrioOBJALLOP(),
                         Info::getPrioOBJOP()),
              std::tuple(7, 2, 3, 4, 9));
    EXPECT_FALSE(Info::isParentHighPrio());

    EXPECT_EQ(Info::getAccessGrantType(3), MOC_OP);
    EXPECT_EQ(Info::getAccessGrantType(0), OBJ_OP);
    EXPECT_EQ(Info::getAccessGrantType(6), OBJ_OP);
    EXPECT_EQ(Info::convertGrantFlag(true), 1);
    EXPECT_EQ(Info::convertGrantFlag(false), 0);
    EXPECT_TRUE(Info::convertGrantFlag(std::uint16_t{1}));
    EXPECT_FALSE(Info::convertGrantFlag(std::uint16_t{2}));
}

TEST_F(Settings, CommonValuesAndFixedLimits)
{
    set("productparam/productlib/ProductLibName", "libproduct.so");
    set("productparam/productlib/ProductExLibName", "libproductex.so");
    set("common/CreateSnmpUser", "true");
    set("common/MinPwdLength", "6");
    set("common/DB_MaxConnection", "4");
    Info::init();

    EXPECT_EQ(Info::getProductLibName(), "libproduct.so");
    EXPECT_EQ(Info::getProductExLibName(), "libproductex.so");
    EXPECT_TRUE(Info::getSNMPFlag());
    EXPECT_EQ(Info::getMinPwdLength(), 6);
    EXPECT_EQ(Info::getMaxPwdLength(), 0);
    EXPECT_EQ(Info::getMaxSMDBConn(), 4);

    set("common/CreateSnmpUser", "yes");
    Info::init();
    EXPECT_FALSE(Info::getSNMPFlag());

    EXPECT_FALSE(Info::isDefaultHasAccess());
    EXPECT_EQ(std::tuple(Info::getDomainNameLength(), Info::getUserNameLength(), Info::getOIDLength(),
                         Info::getSeparateLength(), Info::getFDNsepChar()),
              std::tuple(20, 20, 255, 254, '.'));
}

TEST_F(Settings, AnUpgradeReadsItsFewValues)
{
    set("databaseparam/sm_dbase/dbname", "smdb");
    set("common/user", "Root");
    set("common/usergroup", "Roots");
    set("common/DB_MaxConnection", "3");
    EXPECT_EQ(Info::upgradeinit(), -1);

    root.write("platform/conf/security/locale/english/sm.xml", R"(<config name="SM">
        <group name="category"><param name="SecurityApplication" value="Sicherheit"/></group></config>)");
    ASSERT_EQ(Info::upgradeinit(), 0);
    EXPECT_EQ(Info::getSMDBDatabaseName(), "smdb");
    EXPECT_EQ(Info::getSuperUser(), L"Root");
    EXPECT_EQ(Info::getSuperGroup(), L"Roots");
    EXPECT_EQ(Info::getMaxSMDBConn(), 3);
    EXPECT_EQ(Info::getAuditCategory(), L"Sicherheit");
    EXPECT_EQ(Info::getSMAdminGroupName(), L"");

    set("common/usergroup", "");
    Info::reset();
    EXPECT_EQ(Info::upgradeinit(), -1);
    EXPECT_EQ(Info::getSuperGroup(), L"Administrators");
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
