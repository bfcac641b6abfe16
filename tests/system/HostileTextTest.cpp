// Every hostile text goes through every kind of text argument. An operation refuses it with one of its own exceptions,
// or keeps it as it is; and the service starts again on whatever was kept.

#include "access/AccessManagerImpl.h"
#include "domain/DomainManagerImpl.h"
#include "domain/roles/SMTovinManagerImpl.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/os/Utf8.h"
#include "runtime/service/SMAssistantImpl.h"
#include "session/SessionManagerImpl.h"
#include "statictype/managers/StaticTypeManagerImpl.h"
#include "statictype/managers/StaticTypeViewManagerImpl.h"
#include "support/Classes.h"
#include "support/Groups.h"
#include "support/Sets.h"
#include "support/Topology.h"
#include "support/Users.h"
#include "transfer/TransferManager.h"

namespace Nerbsm::Testing {
namespace {

struct Hostile {
    Hostile(const char* name, const std::string& text) : Hostile(name, text, widen(text)) {}
    Hostile(const char* name, std::string text, std::wstring wide)
        : name(name), text(std::move(text)), wide(std::move(wide))
    {
    }

    const char* name;
    std::string text;
    std::wstring wide;
};

void PrintTo(const Hostile& hostile, std::ostream* out)
{
    *out << hostile.name;
}

const Hostile kHostileTexts[] = {
    {"Empty", ""},
    {"Huge", std::string(200000, 'x')},
    {"Quotes", "a'); drop table tbl_SMUser; --\"`"},
    {"Formats", "%n%s%n%ls%999999d{}{0}"},
    {"Separators", "a;b:c,d@e#f~g=h*"},
    {"Patterns", "%_\\"},
    {"LineFeeds", "a\r\n2030-01-01 forged line\n\tb"},
    {"Markup", "<a b='&e;'>]]></a>"},
    {"Path", "../../etc/passwd"},
    {"BeyondThePlane", "\xF0\x9F\x94\x91\xE2\x80\xAE"},
    {"NoCharacters", "a\xFF\xC0\x80\xED\xA0\x80", {L'a', wchar_t(0xD800), wchar_t(0x110000), wchar_t(-1)}},
};

using Step = std::pair<const char*, std::function<void()>>;

class HostileText : public Service, public testing::WithParamInterface<Hostile> {
protected:
    HostileText()
    {
        registerClass(L"Router", {L"Reboot"});
        registerClass(L"Tool", {L"Use"}, SO_APP);
        addNE("NE=1", "Router");
        createUser(admin(), L"alice");
        groupID = createGroup(admin(), L"Operators");
    }

    static DomainManagerImpl& manager() { return *DomainManagerSingleton::instance(); }
    static SessionManagerImpl& logins() { return *SessionManagerSingleton::instance(); }

    /// Whether the step went through. Anything but an exception of the interfaces fails the test.
    static bool accepted(const Step& step)
    {
        try {
            step.second();
            return true;
        } catch (const CORBA::UserException&) {
        } catch (const CORBA::Exception& exception) {
            ADD_FAILURE() << step.first << " ended with " << exception._name();
        } catch (const std::exception& exception) {
            ADD_FAILURE() << step.first << " ended with " << exception.what();
        }
        return false;
    }

    /// For a step that stores the text in `column`, a query's first column. Only a long text may be cut.
    void expectKeptOrRefused(const std::string& column, const Step& step) const
    {
        const auto isTheText = [&](const std::string& stored) {
            return stored == text || stored == narrow(wide) || (stored.size() >= 32 && text.starts_with(stored));
        };
        const auto kept = [&] {
            return std::ranges::count_if(db()->column<std::string>("select " + column), isTheText);
        };
        const auto before = kept();
        if (!accepted(step)) {
            EXPECT_EQ(kept(), before) << step.first << " refused the text but stored it";
        } else if (!text.empty()) {
            EXPECT_GT(kept(), before) << step.first << " took the text but did not store it as it is";
        }
    }

    /// The texts that the caches answer with.
    std::multiset<std::string> answers()
    {
        std::multiset<std::string> all;
        UserAccountSeq_var accounts;
        users().loadAllUsers(admin(), true, accounts.out());
        for (const UserAccount& account : accounts.in()) {
            all.insert(
                {narrow(account.userName.name.in()), narrow(account.fullName.in()), narrow(account.description.in())});
        }
        for (const UserGroupName& group : own(userGroups().getAllUserGroups())) {
            all.insert({narrow(group.name.in()), narrow(group.description.in())});
        }
        DeviceSetAllInfoSeq_var sets;
        manager().getAllDeviceSetAllInfos(admin(), sets.out());
        for (const DeviceSetAllInfo& set : sets.in()) {
            all.insert({narrow(set.deviceSet.Name.in()), narrow(set.deviceSet.Desc.in())});
        }
        for (const NEUser& user : own(manager().queryNEUser(admin()))) {
            all.insert({narrow(user.name.in()), user.ne.oid.in()});
        }
        return all;
    }

    void expectTheSameAfterARestart()
    {
        const auto before = answers();
        restart();
        EXPECT_TRUE(answers() == before);
        EXPECT_THAT(root.read("var/log/trace.log"), testing::Not(testing::HasSubstr("\n2030-01-01 forged")));
        EXPECT_TRUE(isLive(admin()));
    }

    const std::string& text = GetParam().text;
    const std::wstring& wide = GetParam().wide;
    const char* const narrowText = text.c_str();
    const wchar_t* const wideText = wide.c_str();
    std::int32_t groupID = 0;
};

TEST_P(HostileText, IsKeptOrRefusedByUsersGroupsSetsAndACLs)
{
    const auto withAccount = [&](const wchar_t* name, auto change) {
        return [=, this] {
            UserAccount account = accountOf(name);
            change(account);
            createUser(admin(), account);
        };
    };
    std::string serverKey;
    ASSERT_EQ(NerbRSACipher::getRSAPublicKey(serverKey), 0);
    const auto nePassword = toSequence<PasswordString>(NerbRSACipher::encryptWithPubKey(text.substr(0, 64), serverKey));
    const auto neUser = [&](const wchar_t* name, const wchar_t* description) {
        return [=, this] {
            const NEUser user{0, {SO_MO, L"Router", 0, "NE=1"}, "Local", name, nePassword, description};
            manager().createNEUser(admin(), toSequence<NEUserSeq>({user}));
        };
    };
    const std::int32_t deviceSet = newDeviceSet(admin(), L"Devices");
    const std::int32_t operationSet = newOperationSet(admin(), L"Operations");

    const std::pair<const char*, Step> steps[] = {
        {"UserName from tbl_SMUser", {"a user's name", [&] { createUser(admin(), wide); }}},
        {"UserFullName from tbl_SMUser", {"a full name", withAccount(L"bob", [&](auto& a) { a.fullName = wideText; })}},
        {"nerb_description from tbl_SMUser",
         {"a new user's description", withAccount(L"carol", [&](auto& a) { a.description = wideText; })}},
        {"nerb_description from tbl_SMUser",
         {"setUserDesc", [&] { users().setUserDesc(admin(), userNamed(L"alice"), wideText); }}},
        {"GroupName from tbl_SMGroup", {"a group's name", [&] { createGroup(admin(), wide); }}},
        {"nerb_description from tbl_SMGroup",
         {"a group's description",
          [&] {
              userGroups().createUserGroup(admin(), {{L"Others", 0, NORMAL_GROUP, wideText}, -1});
          }}},
        {"device_set_name from tbl_DeviceSet", {"a device set's name", [&] { newDeviceSet(admin(), wide); }}},
        {"device_set_desc from tbl_DeviceSet",
         {"modifyDeviceSetInfo", [&] { manager().modifyDeviceSetInfo(admin(), deviceSet, L"Devices", wideText); }}},
        {"operation_set_name from tbl_OperationSet",
         {"an operation set's name", [&] { newOperationSet(admin(), wide); }}},
        {"operation_set_desc from tbl_OperationSet",
         {"modifyOperationSetInfo",
          [&] { manager().modifyOperationSetInfo(admin(), operationSet, L"Operations", wideText); }}},
        {"IP from tbl_SMACL",
         {"an ACL's address",
          [&] {
              manager().addSysACL(admin(), {0, ACL_ADDRESS, narrowText, L""});
          }}},
        {"nerb_description from tbl_SMACL",
         {"an ACL's description",
          [&] {
              manager().addSysACL(admin(), {0, ACL_ADDRESS, "10.0.0.1", wideText});
          }}},
        {"nerb_neusername from tbl_SMNEUser", {"an NE user's name", neUser(wideText, L"")}},
        {"nerb_description from tbl_SMNEUser", {"an NE user's description", neUser(L"root", wideText)}},
        {"SubResOID from tbl_SubSORight",
         {"a sub-resource",
          [&] {
              const auto ports = toSequence<SubResAccInfoSeq>({SubResAccInfo{narrowText, 1, L""}});
              userGroups().allocateGroupSubResAccess(admin(), groupByID(groupID), "NE=1", ports, {});
          }}},
        {"PolicyName from tbl_SMSecurityPolicy",
         {"a policy's name",
          [&] {
              manager().setSecurityPolicy(admin(),
                                          toSequence<PolicyPairSeq>({PolicyPair{ACCOUNT_POLICY, narrowText, 1}}));
          }}},
    };
    for (const auto& [column, step] : steps) {
        expectKeptOrRefused(column, step);
    }

    expectTheSameAfterARestart();
}

TEST_P(HostileText, IsKeptOrRefusedByTheCatalogue)
{
    const auto one = [](const SecurityStaticType& type) { return toSequence<StaticTypeSeq>({type}); };
    const std::pair<const char*, Step> steps[] = {
        {"SOClassName from tbl_StaticTypeTable",
         {"createSOClass", [&] { staticTypes().createSOClass(one(classNamed(wide))); }}},
        {"AccessName from tbl_StaticTypeTable",
         {"registerAccessID", [&] { staticTypes().registerAccessID(one(accessNamed(L"Router", wide))); }}},
        {"OperationName from tbl_StaticTypeTable",
         {"registerOperation",
          [&] {
              staticTypes().registerOperation(one({SO_APP, L"Tool", wideText, L"*", L"*"}));
          }}},
        {"ViewInfo from tbl_StaticTypeViewTable",
         {"registerViewInfo",
          [&] {
              staticViews().registerViewInfo({CLASS_VIEW, classNamed(L"Router"), wideText, wideText});
          }}},
        {"ViewNodeName from tbl_AccessViewNodeTable",
         {"registerAccessViewNode",
          [&] {
              const AccessViewNode node{classNamed(L"Router"), wideText, wideText, wideText};
              staticViews().registerAccessViewNode(toSequence<AccessViewNodeSeq>({node}));
          }}},
    };
    {
        const CatalogueOpen open;
        for (const auto& [column, step] : steps) {
            expectKeptOrRefused(column, step);
        }
    }

    expectTheSameAfterARestart();
}

TEST_P(HostileText, GrantsNothingAndHarmsNothingAsAKey)
{
    const SecurityToken alice = login(L"alice");
    const UserName user = userNamed(wide);
    const auto keys = toSequence<stringSeq>({text});
    const auto objects = toSequence<SOSeq>({SecurityObject{SO_APP, L"Tool", 0, narrowText}});
    const auto tokenOf = [](std::string_view octets) { return toSequence<SecurityToken>(octets); };
    SMTovinManagerImpl& roles = *SMTovinManagerImpl::instance();

    const Step steps[] = {
        {"a token", [&] { EXPECT_FALSE(isLive(tokenOf(text)) || isLive(tokenOf(text + ";SUPER;t;1;1;m;s"))); }},
        {"a login's name", [&] { EXPECT_FALSE(isLive(login(wide))); }},
        {"a login's password", [&] { EXPECT_FALSE(isLive(login(L"alice", text))); }},
        {"a login's cipher text",
         [&] {
             EXPECT_FALSE(isLive(
                 own(logins().login(userNamed(L"alice"), toSequence<PasswordString>(text), kTerminal, kClientType))));
         }},
        {"a login's terminal", [&] { logout(login(L"alice", kPassword, narrowText)); }},
        {"getToken", [&] { EXPECT_FALSE(isLive(own(logins().getToken(narrowText)))); }},
        {"getSessionByRemoteIP", [&] { EXPECT_EQ(own(logins().getSessionByRemoteIP(narrowText)).length(), 0U); }},
        {"sendMsg",
         [&] {
             logins().sendMsg(admin(), {{}, wideText});
         }},
        {"releaseLocker",
         [&] { logins().releaseLocker(admin(), toSequence<UserNameSeq>({user}), longSeq_var().out()); }},
        {"a request's class", [&] { EXPECT_FALSE(may(alice, request(wide, "NE=1", L"Reboot"))); }},
        {"a request's object", [&] { EXPECT_FALSE(may(alice, request(L"Router", text, L"Reboot"))); }},
        {"a request's access", [&] { EXPECT_FALSE(may(alice, request(L"Router", "NE=1", wide))); }},
        {"checkUserAccess", [&] { own(AccessManagerSingleton::instance()->checkUserAccess(wideText, {})); }},
        {"a new password",
         [&] { users().resetPassword(admin(), userNamed(userIn(admin(), L"bob")), sent(text), false); }},
        {"a batch's parameter",
         [&] {
             const auto parameters = toSequence<UserParaStrcSeq>({UserParaStrc{"loginDurationTime", narrowText}});
             users().batchModifyUserInfo(admin(), toSequence<UserNameSeq>({userNamed(L"bob")}), parameters,
                                         longSeq_var().out());
         }},
        {"deleteUser", [&] { users().deleteUser(admin(), toSequence<UserNameSeq>({user})); }},
        {"allocateGroups", [&] { joinGroups(admin(), L"alice", {wide}); }},
        {"setUserACLs", [&] { users().setUserACLs(admin(), userNamed(L"alice"), keys); }},
        {"deleteUserGroup", [&] { userGroups().deleteUserGroup(admin(), groupNamed(wide)); }},
        {"addGroupAccess",
         [&] {
             userGroups().addGroupAccess(admin(), groupID, toSequence<AccessRecordSeq>({AccessRecord{narrowText, {}}}),
                                         {});
         }},
        {"registerPolicy", [&] { userGroups().registerPolicy(admin(), groupByID(groupID), policiesOn(wide, {wide})); }},
        {"addMembersOfDeviceSet", [&] { newDeviceSet(admin(), L"Devices", {text}); }},
        {"getDeviceSetByCondition",
         [&] { manager().getDeviceSetByCondition(admin(), 1, narrowText, DeviceSetAllInfoExSeq_var().out()); }},
        {"getSOByCondition", [&] { manager().getSOByCondition(admin(), 0, narrowText, SOSeq_var().out()); }},
        {"getSMSpecifyConf", [&] { manager().getSMSpecifyConf(narrowText, CORBA::String_var().out()); }},
        {"deleteSysACLs", [&] { manager().deleteSysACLs(admin(), keys); }},
        {"createSO", [&] { manager().createSO(admin(), objects, longSeq_var().out()); }},
        {"getAccessBySO", [&] { own(manager().getAccessBySO(admin(), objects)); }},
        {"deleteSO", [&] { manager().deleteSO(admin(), objects, longSeq_var().out()); }},
        {"deleteSubRes", [&] { manager().deleteSubRes(narrowText, keys); }},
        {"deleteNE", [&] { manager().deleteNE({narrowText}); }},
        {"setRole", [&] { roles.setRole(admin(), narrowText, {}); }},
        {"deleteRole", [&] { roles.deleteRole(admin(), narrowText); }},
        {"getAreaGroupAccessRight",
         [&] { roles.getAreaGroupAccessRight(admin(), narrowText, AreaAccessRightSeq_var().out()); }},
        {"docommand",
         [&] { SMAssistantSingleton::instance()->docommand((L"changeUserPwdLastChangeDate;user," + wide).c_str()); }},
        {"endTask",
         [&] {
             int id = 0;
             TransferManagerSingleton::instance()->startTask(admin(), TransferManager::kImport, id);
             TransferManagerSingleton::instance()->endTask(admin(), id, 1, text);
         }},
    };
    for (const Step& step : steps) {
        accepted(step);
    }

    EXPECT_FALSE(may(alice, request(L"Router", "NE=1", L"Reboot")));
    EXPECT_EQ(count("tbl_SecurityObjectTable where OID in ('NE=1', '101#SecurityApplication')"), 2);
    expectTheSameAfterARestart();
}

INSTANTIATE_TEST_SUITE_P(All, HostileText, testing::ValuesIn(kHostileTexts), testing::PrintToStringParamName());

} // namespace
} // namespace Nerbsm::Testing
