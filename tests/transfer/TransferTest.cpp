#include <cstdlib>

#include "host/Container.h"
#include "host/Installer.h"
#include "platform/config/ConfigAdapter.h"
#include "platform/config/Setting.h"
#include "platform/config/SysConfigure.h"
#include "runtime/settings/ConfFile.h"
#include "session/acl/ACLManager.h"
#include "support/SqlFault.h"
#include "support/Users.h"
#include "transfer/TransferFolder.h"
#include "transfer/TransferManager.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using Texts = std::vector<std::string>;

const std::wstring kUser = L"J\u00fcrgen\u4e2d";
const std::wstring kGroup = L"Gr\u00fc\u00dfe";

class Transfer : public Service {
protected:
    Transfer() { transfer().initASNTransferEnv(base()); }

    static TransferManager& transfer() { return *TransferManagerSingleton::instance(); }
    fs::path base() const { return root.path() / "var"; }
    fs::path folder() const { return base() / "SM"; }
    /// Empty when there is none.
    fs::path exportFile() const
    {
        const auto names = TransferFolder::getImportFileNames(folder(), true);
        return names && !names->empty() ? folder() / names->back() : fs::path();
    }

    void exportAll()
    {
        TransferManager& t = transfer();
        t.initASNTransferEnv(base());
        ASSERT_TRUE(t.createExportFile() && t.exportUserInfo() && t.exportUserGroupInfo() &&
                    t.exportUser2UserGroupMap() && t.exportACLInfo() && t.exportUser2ACLMap() &&
                    t.exportSecurityPolicy() && t.export3AConfInfo() && t.export3AConfFile());
    }

    /// The results of the five record importers, and that of the policy's as 0 or -1.
    std::vector<int> importData()
    {
        TransferManager& t = transfer();
        t.initASNTransferEnv(base());
        EXPECT_TRUE(t.getImportFile());
        return {t.importUserInfo(), t.importUserGroupInfo(), t.importUser2UserGroupMap(),
                t.importACLInfo(),  t.importUser2ACLMap(),   t.importSecurityPolicy() ? 0 : -1};
    }

    /// Stops the fixture's service, and runs `story` on a fresh installation with its own keys.
    void onAnotherServer(const std::function<void()>& story)
    {
        stop();
        const fs::path other = root.path() / ("other" + std::to_string(++m_servers));
        Nerb::install(other, kAdminPassword, {{}, {{"/nerb/security/passwordHash/MemoryKiB", "8"}}});
        const Nerb::Container server(other);
        story();
    }

    void writeImport(const std::string& sections)
    {
        root.write("var/SM/smExportInfo_1.xml", "<exportdata name='export'>" + sections + "</exportdata>");
    }

    static std::string group(const std::string& name, const std::string& content)
    {
        return "<g name='" + name + "'>" + content + "</g>";
    }

    static std::string record(const ConfigAdapter::Params& params)
    {
        std::string content;
        for (const auto& [key, value] : params) {
            content += "<param name='" + key + "' value='" + value + "'/>";
        }
        return group("any/name", content);
    }

    static void addACL(const char* ip)
    {
        std::int32_t id = 0;
        ASSERT_EQ(ACLManagerSingleton::instance()->addSysACL({0, ACL_ADDRESS, ip, L"B\u00fcro"}, id), ACLResult::Done);
    }

    void bind(const std::wstring& user, const Texts& acls)
    {
        users().setUserACLs(admin(), userNamed(user), toSequence<Nerbcommon::StringSeq>(acls));
    }

    static Texts aclsOf(const std::wstring& user)
    {
        return db()->column<std::string>(
            "select coalesce(IP, 'all') from tbl_SMUserACLMap left join tbl_SMACL "
            "on ID = ACLID where UserID = :1 order by 1",
            userID(user));
    }

    void populate()
    {
        UserGroupManagerSingleton::instance()->createUserGroup(
            admin(), {{kGroup.c_str(), 0, NORMAL_GROUP, L"<a & \"b\">\n"}, 7});
        userIn(admin(), kUser, {kGroup, L"SMManagers"});
        addACL("192.0.2.7");
        bind(kUser, {"192.0.2.7"});
        db()->execute("update tbl_SMSecurityPolicy set PolicyValue = 9 where PolicyName = 'MinPwdLength'");
        db()->execute("update tbl_SMUserHistoryRec set modifyTime = 1234567 where UserID = :1", userID(kUser));
    }

    static void expectPopulated()
    {
        EXPECT_THROW(login(kUser), SM_LOGIN_FAILURE);
        EXPECT_EQ(users().isInAdminORSMManagersGroup(login(kUser, kPassword, "192.0.2.7")), 2);
        EXPECT_EQ(own(users().getAllGroupsOfUser(userNamed(kUser))).length(), 2U);
        EXPECT_EQ(count("tbl_SMGroup where MaxSession = 7 and nerb_description = :1", "<a & \"b\">\n"), 1);
        EXPECT_EQ(count("tbl_SMSecurityPolicy where PolicyName = 'MinPwdLength' and PolicyValue = 9"), 1);
        EXPECT_EQ(count("tbl_SMUserHistoryRec where modifyTime = 1234567"), 1);
    }

    static ConfFile::Entries entriesOf(const char* file)
    {
        ConfFile::Entries entries;
        ConfFile::loadFile(Nerb::rootPath() / "etc/security" / file, '=', entries);
        return entries;
    }

    const std::vector<int> kAllImported = std::vector(6, 0);

private:
    int m_servers = 0;
};

// The other server is always on SQLite, so that on PostgreSQL the data cross over and back.
TEST_F(Transfer, UsersLogInOnAnotherServerAndBackHereAndASecondImportChangesNothing)
{
    populate();
    exportAll();
    const auto exported = Nerb::readFile(exportFile());
    EXPECT_THAT(exportFile().filename(), testing::MatchesRegex(R"(smExportInfo_[0-9]{14}\(UTF-8\)\.xml)"));
    EXPECT_THAT(exported, testing::Optional(Not(HasSubstr("value=\"Administrator\""))));
    setSetting("common/RecordDeletedUser", "0");
    restart();
    users().deleteUser(admin(), toSequence<UserNameSeq>({userNamed(kUser)}));

    onAnotherServer([&] {
        EXPECT_EQ(importData(), kAllImported);
        exportAll();
        const auto afterFirstImport = Nerb::readFile(exportFile());
        EXPECT_EQ(importData(), kAllImported);
        exportAll();
        EXPECT_EQ(Nerb::readFile(exportFile()), afterFirstImport);
        expectPopulated();
    });

    start();
    EXPECT_EQ(importData(), kAllImported);
    EXPECT_EQ(transfer().getErrDesc(), "");
    expectPopulated();
}

TEST_F(Transfer, ALocalCharacterSetCarriesEveryName)
{
    populate();
    ConfigAdapter system;
    system.init(SysConfigure::file());
    system.setSysParam("system/server", "localCharset", "ISO-8859-1");
    system.flush();
    ::setenv("FILECONTENT_LOCAL_CHARSET", "1", 1);
    exportAll();
    ::unsetenv("FILECONTENT_LOCAL_CHARSET");

    EXPECT_THAT(exportFile().filename(), testing::MatchesRegex(R"(smExportInfo_[0-9]{14}\.xml)"));
    EXPECT_THAT(Nerb::readFile(exportFile()),
                testing::Optional(testing::AllOf(HasSubstr("ISO-8859-1"), HasSubstr("J\xFCrgen"))));
    onAnotherServer([&] {
        EXPECT_EQ(importData(), kAllImported);
        expectPopulated();
    });
}

TEST_F(Transfer, AFailedReadExportsNoSection)
{
    populate();
    ASSERT_TRUE(transfer().createExportFile());
    const auto empty = Nerb::readFile(exportFile());

    for (const auto& [table, exporter] : {std::pair("tbl_SMUserHistoryRec", &TransferManager::exportUserInfo),
                                          std::pair("from tbl_SMACL", &TransferManager::exportUser2ACLMap)}) {
        const SqlFault fault(pool(), SqlFault::containing(table));
        EXPECT_FALSE((transfer().*exporter)()) << table;
    }

    EXPECT_EQ(Nerb::readFile(exportFile()), empty);
}

TEST_F(Transfer, BadRecordsAreNamedWhileTheGoodOnesArrive)
{
    const auto user = [](const char* name, const char* sessions) {
        return record(
            {{"UserName", name}, {"nerb_loginduration", kDefaultLoginDuration}, {"nerb_maxloginnum", sessions}});
    };
    writeImport(group("userinfo",
                      user("a*b", "1") + user("good", "1") + user("greedy", "999") + record({{"UserName", "never"}})) +
                group("usergroupinfo", record({{"GroupName", "Bosses"}, {"GroupType", "1"}})) +
                group("usergrouprels", record({{"UserName", "good"}, {"UserGroupName", "_private_Administrator"}}) +
                                           record({{"UserName", "nobody"}, {"UserGroupName", "SMManagers"}})) +
                group("smacl", record({{"ip", "192.0.2.9"}}) + record({{"ip", "nonsense"}}) +
                                   record({{"ip", "192.0.2.8"}, {"type", "77"}})) +
                group("smaclrels", ""));

    EXPECT_THAT(importData(), ElementsAre(1, -1, -1, 1, 0, -1));

    EXPECT_EQ(transfer().getErrDesc(),
              "\nFailed to import users [a*b,greedy,never]\nFailed to import user groups [Bosses]"
              "\nFailed to import relations of user and group [good]\nFailed to import ACL [nonsense,192.0.2.8]"
              "\nFailed to import security policy.");
    EXPECT_EQ(count("tbl_SMUser"), 2);
    EXPECT_TRUE(ACLManagerSingleton::instance()->isACLIPExist("192.0.2.9"));

    transfer().finishASNTransferEnv();
    EXPECT_EQ(transfer().getErrDesc(), "");
    EXPECT_EQ(transfer().getDirectoryPath(), "");
    EXPECT_FALSE(transfer().getImportFile());
}

TEST_F(Transfer, AnExistingUserKeepsHisACLs)
{
    addACL("10.0.0.1");
    addACL("10.0.0.2");
    for (const wchar_t* name : {L"bound", L"widened"}) {
        bind(userIn(admin(), name), {"10.0.0.1"});
    }
    createUser(admin(), L"free");
    const auto binding = [](const char* user, const char* acl) { return record({{"UserName", user}, {"AclIP", acl}}); };
    writeImport(group("smaclrels", binding("bound", "10.0.0.2") + binding("free", "10.0.0.2") +
                                       binding("widened", "10.0.0.2") + binding("widened", "sysACL")));
    ASSERT_TRUE(transfer().getImportFile());
    {
        const SqlFault fault(pool(), SqlFault::containing("from tbl_SMACL"));
        EXPECT_EQ(transfer().importUser2ACLMap(), -1);
    }

    EXPECT_EQ(transfer().importUser2ACLMap(), 0);

    EXPECT_EQ(aclsOf(L"bound"), (Texts{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(aclsOf(L"free"), Texts{"all"});
    EXPECT_EQ(aclsOf(L"widened"), Texts{"all"});
}

TEST_F(Transfer, AFileThatIsNotPlainXmlChangesNothing)
{
    const std::string acls = "<exportdata name='export'>" + group("smacl", record({{"ip", "192.0.2.9"}}));
    for (const std::string& content :
         {acls, std::string("\x01\x02"), std::string(),
          "<!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>" + acls + "</exportdata>"}) {
        root.write("var/SM/smExportInfo_1.xml", content);
        EXPECT_EQ(importData(), std::vector(6, -1));
        EXPECT_FALSE(transfer().import3AConfInfo());
    }

    EXPECT_FALSE(ACLManagerSingleton::instance()->isACLIPExist("192.0.2.9"));
    EXPECT_EQ(transfer().getErrDesc(),
              "\nFailed to import users.\nFailed to import user groups.\nFailed to import relations of user and group."
              "\nFailed to import ACL.\nFailed to import relations of user and ACL.\nFailed to import security policy."
              "\nFailed to import 3A configuration.");
}

TEST_F(Transfer, TheFolderIsPrivateAndNoLinkIsFollowed)
{
    const fs::path precious = root.write("precious/smExportInfo_9.xml", "<exportdata name='export'/>");
    fs::create_directory_symlink(precious.parent_path(), folder());
    EXPECT_FALSE(transfer().getImportFile());

    exportAll();

    EXPECT_TRUE(fs::exists(precious));
    EXPECT_EQ(fs::symlink_status(folder()).permissions(), fs::perms::owner_all);
    for (const auto& file : fs::directory_iterator(folder())) {
        EXPECT_EQ(file.status().permissions(), Nerb::kPrivateFile) << file;
    }
    fs::remove(exportFile());
    fs::create_symlink(precious, folder() / "smExportInfo_9.xml");
    EXPECT_FALSE(transfer().getImportFile());

    EXPECT_EQ(fs::path(transfer().getDirectoryPath()), folder());
    transfer().finishASNTransferEnv();
    EXPECT_EQ(transfer().getDirectoryPath(), "");
    EXPECT_FALSE(transfer().createExportFile() || transfer().export3AConfFile() || transfer().getImportFile());
}

TEST_F(Transfer, SystemFoldersAreNeverRemovedHoweverTheyAreSpelled)
{
    fs::create_directory_symlink("/etc", root.path() / "link");
    for (const fs::path& path : {fs::path("/etc/SM"), fs::path("//etc/SM"), fs::path("/x/../etc/SM"),
                                 fs::path("/devices/SM"), fs::path("/"), fs::path(), root.path() / "link/SM"}) {
        EXPECT_FALSE(TransferFolder::checkDelPath(path)) << path;
    }
    EXPECT_TRUE(TransferFolder::checkDelPath(root.path() / "etc/SM"));
}

TEST_F(Transfer, TheAuthenticationSetUpArrivesWithTheOtherServersAddress)
{
    const fs::path certificate = root.write("certs/ca.pem", "the certificate");
    root.write("etc/security/ldapAuth.cfg",
               "LDAPBindType=2\nCACertFile=" + certificate.string() +
                   "\n  TerminalAddress = 10.9.9.9 \n#TerminalAddress=x\nTerminalAddress2=y");
    root.write("etc/security/auth.cfg", "AuthType = 1\n");
    root.write("etc/security/radiusAuth.cfg", "NASIP=10.9.9.9\n");
    ConfigAdapter switches;
    switches.init(root.path() / "etc/conf/NERB_smsvc.xml");
    switches.setSysParam("sm/common", "sycnRemoteUserGroup", "1");
    switches.setSysParam("sm/common", "SupportSSO", "YES");
    switches.flush();
    exportAll();

    onAnotherServer([&] {
        transfer().initASNTransferEnv(base());
        ASSERT_TRUE(transfer().getImportFile() && transfer().import3AConfInfo() && transfer().import3AConfFile())
            << transfer().getErrDesc();

        const fs::path security = Nerb::rootPath() / "etc/security";
        EXPECT_EQ(Nerb::readFile(security / "ldapAuth.cfg"),
                  "LDAPBindType=2\nCACertFile=" + (security / "ca.pem").string() +
                      "\nTerminalAddress=127.0.0.1\n#TerminalAddress=x\nTerminalAddress2=y\n");
        EXPECT_EQ(Nerb::readFile(security / "ca.pem"), "the certificate");
        EXPECT_EQ(entriesOf("radiusAuth.cfg")["NASIP"], "127.0.0.1");
        std::string value;
        Setting::instance()->getParamValue("/nerb/security/common/SycnRemoteUserGroup", value);
        EXPECT_EQ(value, "1");
        EXPECT_TRUE(SMGlobalInfo::getSupportSSO());
    });
}

TEST_F(Transfer, AHostileCertificateWritesNothing)
{
    const std::string keys = root.read("etc/security/keys");
    root.write("var/SM/keys", "stolen");
    root.write("var/SM/a.pem", "planted");
    root.write("var/SM/b\nLDAPServer=evil", "planted");
    fs::create_symlink(root.path() / "etc/conf/system.xml", folder() / "auth.cfg");
    const std::string auth = root.read("etc/security/auth.cfg");

    for (const auto& [key, name] : ConfigAdapter::Params{{"KeyFile", "keys"},
                                                         {"KeyFile", "../SM/a.pem"},
                                                         {"KeyFile", "..\\a.pem"},
                                                         {"KeyFile", "b&#10;LDAPServer=evil"},
                                                         {"Server", "a.pem"}}) {
        root.write("etc/security/ldapAuth.cfg", "KeyFile=old\nServer=old\nTerminalAddress=old\n");
        writeImport(group("LdapCertificateInfo", "<param name='" + key + "' value='" + name + "'/>"));
        ASSERT_TRUE(transfer().getImportFile() && transfer().import3AConfFile());
        EXPECT_EQ(root.read("etc/security/ldapAuth.cfg"), "KeyFile=old\nServer=old\nTerminalAddress=127.0.0.1\n")
            << name;
    }

    EXPECT_EQ(root.read("etc/security/keys"), keys);
    EXPECT_EQ(root.read("etc/security/auth.cfg"), auth);
    EXPECT_FALSE(fs::exists(root.path() / "etc/security/a.pem"));
}

TEST_F(Transfer, AFailingToolIsNamed)
{
    writeImport("");
    const Nerb::ToolRunner runner([](const auto& command) { return command[0] == "service_admin" ? 3 : 0; });
    ASSERT_TRUE(transfer().getImportFile());

    EXPECT_FALSE(transfer().import3AConfInfo());

    EXPECT_EQ(transfer().getErrDesc(), "\nFailed to execute \"service_admin reload\".");
}

} // namespace
} // namespace Nerbsm::Testing
