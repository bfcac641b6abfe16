// Every hostile text goes through the text arguments of every public operation. An operation refuses it with one of its
// own exceptions, or keeps it as it is; and the service starts again on whatever was kept.

#include <fmt/format.h>

#include "access/AccessManagerImpl.h"
#include "db/engine/UserRecords.h"
#include "domain/DomainManagerImpl.h"
#include "domain/roles/SMTovinManagerImpl.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/os/Utf8.h"
#include "runtime/LoginDuration.h"
#include "runtime/service/SMAssistantImpl.h"
#include "session/SessionManagerImpl.h"
#include "statictype/SOType.h"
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

// One case of the suite, in the two forms that the operations take: char strings get the narrow
// text, wchar_t strings the wide one. Both forms must be free of zero characters, because the
// fixture also hands them out through c_str(), where a zero would cut them short while `text` and
// `wide` stayed whole.
struct Hostile {
    // Derives the wide form from the narrow one. An entry that needs a wide form which no narrow
    // text gives must use the three-argument constructor, as "NoCharacters" does.
    Hostile(const char* name, const std::string& text) : Hostile(name, text, widen(text)) {}
    Hostile(const char* name, std::string text, std::wstring wide)
        : name(name), text(std::move(text)), wide(std::move(wide))
    {
    }

    // Not owned, so it must point to something that outlives the table; the entries pass string
    // literals. It becomes the last part of a test's name, so it must be unique in the table and
    // made of letters, digits and underscores only, as GoogleTest demands.
    const char* name;
    std::string text;
    std::wstring wide;
};

// GoogleTest finds this overload by the argument's namespace, so it has to stay beside Hostile.
// PrintToStringParamName builds the test names from what is written here; without it the struct
// would be printed as raw bytes, which make no valid test name.
void PrintTo(const Hostile& hostile, std::ostream* out)
{
    *out << hostile.name;
}

// Each entry runs through the three tests of the suite. Some have a counterpart further down:
// "Huge" is the one that a column may cut, "LineFeeds" holds the line that the log check searches
// for, and "Formats" holds braces that must not reach fmt as a format. "NoCharacters" gives its
// wide form by hand, with values such as 0xD800, half of a surrogate pair, and 0x110000, one past
// the last Unicode code point.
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
using Steps = std::vector<Step>;

/// Thrown by a step whose operation reports a refusal by its result.
struct RefusedByResult {};

// Brings operations that answer with a code or a bool in line with those that throw: accepted()
// then sees a refusal in either case. If a bulk call gives the result 5 where 0 means done, this
// throws, and expectKeptOrRefused() goes on to demand that nothing was stored.
void refusedUnless(bool succeeded)
{
    if (!succeeded) {
        throw RefusedByResult();
    }
}

/// For an operation that names CORBA::UNKNOWN as its answer to an unknown user or an empty key.
void unknownAsRefusal(const std::function<void()>& work)
{
    // CORBA::UNKNOWN is a system exception and no CORBA::UserException, so accepted() would report
    // it as a failure of the test. Wrap only an operation for which it is a regular answer; around
    // others this would hide a real error. Exceptions of other types pass through unchanged.
    try {
        work();
    } catch (const CORBA::UNKNOWN&) {
        throw RefusedByResult();
    }
}

// Holds the hostile text in the forms that the operations need, the builders of the steps, and the
// checks on a step's outcome. GoogleTest makes a new object for each test and each text, so eleven
// texts and three tests give 33 runs, and no member carries over from one run to the next.
class HostileText : public Service, public testing::WithParamInterface<Hostile> {
protected:
    // Sets up the real class, access, object, user and group that the steps combine with the
    // hostile text, so that in many steps the text is the only odd part. The classes come first
    // because the network element names one of them. There is no "bob" here: a step of the first
    // test creates him, and the last test adds him itself.
    HostileText()
    {
        registerClass(L"Router", {L"Reboot"});
        registerClass(L"Tool", {L"Use"}, SO_APP);
        addNE("NE=1", "Router");
        createUser(admin(), L"alice");
        groupID = createGroup(admin(), L"Operators");
    }

    // The accessors ask for the instance at each call, so the fixture keeps no reference to a
    // manager from before a restart.
    static DomainManagerImpl& manager() { return *DomainManagerSingleton::instance(); }
    static SessionManagerImpl& logins() { return *SessionManagerSingleton::instance(); }
    static SMTovinManagerImpl& roles() { return *SMTovinManagerImpl::instance(); }

    /// Sets one text attribute of the account to the hostile text.
    void modifyAccount(const wchar_t* name,
                       void (UserManagerImpl::*operation)(const SecurityToken&, UserAccount&, const longSeq&),
                       std::int32_t attribute)
    {
        // The record from accountOf() gets one field changed, and the list of attributes names
        // that same field. Any attribute other than kFullName puts the text into the description,
        // so another attribute needs a branch of its own here.
        UserAccount account = accountOf(name);
        (attribute == UserAttribute::kFullName ? account.fullName : account.description) = wideText;
        (users().*operation)(admin(), account, ids({attribute}));
    }

    /// Imports the user "imported" from an export file, and refreshes the caches as a transfer's tool does.
    void importUserDescribed(const std::string& description)
    {
        // Turns the characters that have a meaning in XML into decimal references, for example a
        // line feed into "&#10;" and an ampersand into "&#38;". A raw quote would end the
        // attribute, and a raw line feed or tab in an attribute is read as a space, so the text
        // would arrive changed. The other bytes go in as they are, even where they form no valid
        // character.
        std::string value;
        for (const char c : description) {
            const bool special = std::string_view("&<>'\"\r\n\t").find(c) != std::string_view::npos;
            value += special ? fmt::format("&#{};", int(c)) : std::string(1, c);
        }
        // The file has to be in place before getImportFile() looks for it. The description is
        // passed as an argument and is not part of the format, so braces in it, as in "Formats",
        // are not taken for placeholders. The other parameters have ordinary values, which leaves
        // the description as the only hostile part.
        root.write("var/SM/smExportInfo_1.xml",
                   fmt::format("<exportdata name='export'><g name='userinfo'><g name='one'>"
                               "<param name='UserName' value='imported'/><param name='nerb_description' value='{}'/>"
                               "<param name='nerb_loginduration' value='{}'/><param name='nerb_maxloginnum' value='1'/>"
                               "</g></g></exportdata>",
                               value, kDefaultLoginDuration));
        TransferManager& transfer = *TransferManagerSingleton::instance();
        transfer.initASNTransferEnv(root.path() / "var");
        // The import runs only if the file was found. The outcome is kept in a variable rather
        // than thrown at once, so that the transfer's environment is also finished after an import
        // that failed.
        const bool imported = transfer.getImportFile() && transfer.importUserInfo() == TransferManager::kImported;
        transfer.finishASNTransferEnv();
        // The refresh stands first in the condition so that it runs even when the import failed;
        // with the operands swapped, a failed import would skip it.
        refusedUnless(manager().refreshAllImportData(admin()) && imported);
    }

    /// Whether the step went through. Anything but an exception of the interfaces fails the test.
    static bool accepted(const Step& step)
    {
        // The order of the handlers matters: UserException derives from CORBA::Exception and must
        // be caught before it, or each ordinary refusal would fail the test. ADD_FAILURE does not
        // stop the test, so one bad step is reported by its label and the steps after it still
        // run.
        try {
            step.second();
            return true;
        } catch (const CORBA::UserException&) {
        } catch (const RefusedByResult&) {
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
        // Decides whether a stored value counts as the text. The last condition allows for a
        // column that cuts: 4000 of the 200000 characters of "Huge" count, being at least 32
        // characters and the beginning of the text. The lower limit keeps out an empty or very
        // short value, which would be the beginning of many texts; a short text must therefore be
        // stored whole.
        const auto isTheText = [&](const std::string& stored) {
            // The wide form, or the narrow one as it reads after a decoding that replaced its bad bytes.
            return stored == text || stored == narrow(wide) || stored == narrow(widen(text)) ||
                   (stored.size() >= 32 && text.starts_with(stored));
        };
        const auto kept = [&] {
            // The column is read as a whole and compared here, so the hostile text does not become
            // part of a query. With "UserName from tbl_SMUser" the statement reads "select
            // UserName from tbl_SMUser".
            return std::ranges::count_if(db()->column<std::string>("select " + column), isTheText);
        };
        // Rows are counted, not merely looked for, because several steps store the same text in
        // the same column. If two users already have it as their description, a third step that is
        // accepted must bring the count to at least three. A step must therefore write to a row
        // that does not hold the text yet.
        const auto before = kept();
        if (!accepted(step)) {
            // A refusal must leave no trace, so the count has to be exactly what it was. This
            // holds for the empty text too.
            EXPECT_EQ(kept(), before) << step.first << " refused the text but stored it";
        } else if (!text.empty()) {
            // The empty text is left out of this check, since writing it over a value that is
            // already empty would not raise the count.
            EXPECT_GT(kept(), before) << step.first << " took the text but did not store it as it is";
        }
    }

    /// The texts that the caches answer with.
    std::multiset<std::string> answers()
    {
        // A multiset keeps how often each text occurs, so a lost or doubled record shows up even
        // when its texts also occur elsewhere. It does not depend on the order in which the
        // managers list their records, which may differ after a restart.
        std::multiset<std::string> all;
        // The _var types own the sequences that come back through out() and free them at the end
        // of the function; in() only lends them for reading.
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
        // NE users add their name and the identifier of their element, which is a narrow string
        // already and needs no conversion.
        for (const NEUser& user : own(manager().queryNEUser(admin()))) {
            all.insert({narrow(user.name.in()), user.ne.oid.in()});
        }
        return all;
    }

    void expectTheSameAfterARestart()
    {
        // The first answers come from the running service, the second from one that had to start
        // on what was kept. A text that was stored in a damaged form, or that stops the start,
        // shows up here although the step itself looked fine.
        const auto before = answers();
        restart();
        // Comparing to a bool keeps the message of a failure short; EXPECT_EQ would print both
        // sets, which may hold texts of 200000 characters.
        EXPECT_TRUE(answers() == before);
        // The pattern begins with a line feed, so the forged words may appear in the log in the
        // middle of a line, but not at the start of one, where they would pass for an entry of
        // their own.
        EXPECT_THAT(root.read("var/log/trace.log"), testing::Not(testing::HasSubstr("\n2030-01-01 forged")));
        EXPECT_TRUE(isLive(admin()));
    }

    // References into the parameter, which GoogleTest keeps for as long as the test runs. The two
    // pointers below are taken from these strings, so the strings must be declared first: members
    // are initialised in the order of their declaration.
    const std::string& text = GetParam().text;
    const std::wstring& wide = GetParam().wide;
    const char* const narrowText = text.c_str();
    const wchar_t* const wideText = wide.c_str();
    // Set at the end of the constructor to the group "Operators", the real group for the steps
    // that need one that exists.
    std::int32_t groupID = 0;

    // The builders below only collect steps; nothing is called until accepted() runs them. Their
    // lambdas therefore capture locals and parameters by value, the token included, and use the
    // members through `this`, so they must not be run after the fixture is gone.
    Steps sessionKeys(const SecurityToken& alice);
    Steps accessKeys(const SecurityToken& alice);
    Steps userKeys();
    Steps groupKeys();
    Steps domainKeys();
    Steps otherKeys();
    Steps catalogueKeys();

    UserName user() const { return userNamed(wide); }
    // A real class with a hostile identifier, so that the lookup gets past the class and reaches
    // the text.
    SOSeq objects() const { return toSequence<SOSeq>({SecurityObject{SO_APP, L"Tool", 0, narrowText}}); }
    SubResAccInfoSeq ports() const { return toSequence<SubResAccInfoSeq>({SubResAccInfo{narrowText, 1, wideText}}); }
    NEUserSeq neUsers() const
    {
        // Apart from the class, which is real, the text stands in each field that can hold one,
        // the password included.
        const NEUser user{0, {SO_MO, L"Router", 0, narrowText}, narrowText, wideText, sent(text), wideText};
        return toSequence<NEUserSeq>({user});
    }
};

TEST_P(HostileText, IsKeptOrRefusedByUsersGroupsSetsAndACLs)
{
    // Gives a step that creates the named account with one change made to it. The inner lambda
    // copies the name and the change, since the parameters of the outer one are gone by the time
    // the step runs.
    const auto withAccount = [&](const wchar_t* name, auto change) {
        return [=, this] {
            UserAccount account = accountOf(name);
            change(account);
            createUser(admin(), account);
        };
    };
    // The password of an NE user is sent encrypted with the service's public key. RSA takes only a
    // message shorter than its key, so the text is cut to 64 bytes; "Huge" could not be encrypted
    // otherwise. Without a key the steps would mean nothing, hence the ASSERT.
    std::string serverKey;
    ASSERT_EQ(NerbRSACipher::getRSAPublicKey(serverKey), 0);
    const auto nePassword = toSequence<PasswordString>(NerbRSACipher::encryptWithPubKey(text.substr(0, 64), serverKey));
    const auto neUser = [&](const wchar_t* name, const wchar_t* description) {
        return [=, this] {
            const NEUser user{0, {SO_MO, L"Router", 0, "NE=1"}, "Local", name, nePassword, description};
            manager().createNEUser(admin(), toSequence<NEUserSeq>({user}));
        };
    };
    // Made before the steps because the modify steps need the ID of a set that exists and has a
    // harmless name.
    const std::int32_t deviceSet = newDeviceSet(admin(), L"Devices");
    const std::int32_t operationSet = newOperationSet(admin(), L"Operations");

    // Names that an earlier step may have taken get a mark in front, which the query takes off again.
    const auto unmarked = [](const char* column, const char* table, char mark) {
        // For "GroupName", "tbl_SMGroup" and '^' this gives "substr(GroupName, 2) from tbl_SMGroup
        // where GroupName like '^%'". SQL counts characters from 1, so substr from 2 drops just
        // the mark, and the rest can be compared with the text as usual.
        return fmt::format("substr({0}, 2) from {1} where {0} like '{2}%'", column, table, mark);
    };
    // Two marks, because groups have both a second creation and a renaming: each of these steps
    // then counts only the rows with its own mark, and neither collides with the name that the
    // other may have taken.
    const std::wstring marked = L"^" + wide;
    const std::wstring renamed = L"!" + wide;
    // The table of steps below keeps only pointers to the characters of these strings, so they
    // need names and must live as long as the table.
    const std::string markedGroups = unmarked("GroupName", "tbl_SMGroup", '^');
    const std::string renamedGroups = unmarked("GroupName", "tbl_SMGroup", '!');
    const std::string markedDeviceSets = unmarked("device_set_name", "tbl_DeviceSet", '^');
    const std::string markedOperationSets = unmarked("operation_set_name", "tbl_OperationSet", '^');
    // Each entry pairs the column that should hold the text with the step that writes it there.
    // The order counts: creations with the plain text come before those with a marked name, and
    // the renaming of "Operators" comes last. The steps refer to the locals above, so they have to
    // run inside this test.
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
        {"UserFullName from tbl_SMUser",
         {"modifyUserInfo",
          [&] { modifyAccount(L"alice", &UserManagerImpl::modifyUserInfo, UserAttribute::kFullName); }}},
        {"nerb_description from tbl_SMUser",
         {"modifyUserInfoFrom4A",
          [&] {
              // A new user, because alice may already have the text as her description from
              // setUserDesc; writing it to her again would not raise the count, and the step would
              // look as if it had stored nothing.
              createUser(admin(), L"dave");
              modifyAccount(L"dave", &UserManagerImpl::modifyUserInfoFrom4A, UserAttribute::kDescription);
          }}},
        {"nerb_description from tbl_SMGroup",
         {"setUserGroupInfo",
          [&] {
              // The record carries a name as well, but the list of attributes names the
              // description alone. The last step does the reverse with kName.
              const UserGroupInfo info{{L"Operators", groupID, NORMAL_GROUP, wideText}, -1};
              userGroups().setUserGroupInfo(admin(), info, ids({UserGroupManagerImpl::kDescription}));
          }}},
        {markedGroups.c_str(),
         {"the agent's createGroup",
          [&] {
              // This interface tells of a refusal by its result, so the result has to be turned
              // into a refusal; otherwise the step would count as accepted and the missing row as
              // an error.
              const auto result = roles().createGroup(admin(), groupNamed(marked));
              refusedUnless(result == SMTovinManagerImpl::kSuccess);
          }}},
        {"IP from tbl_SMACL",
         {"modifySysACL",
          [&] {
              // The modification needs an entry to work on. If it is refused, the harmless address
              // stays behind, which is not the text and so leaves the count alone.
              manager().addSysACL(admin(), {0, ACL_ADDRESS, "10.0.0.2", L""});
              manager().modifySysACL(admin(), "10.0.0.2", {0, ACL_ADDRESS, narrowText, L""});
          }}},
        {markedDeviceSets.c_str(),
         {"modifyDeviceSetInfo's name",
          [&] { manager().modifyDeviceSetInfo(admin(), deviceSet, marked.c_str(), L""); }}},
        {"device_set_name from tbl_DeviceSet",
         {"createEamDeviceSet",
          [&] {
              // Uses the text without a mark, although an earlier step may have given it to
              // another device set. Either outcome can pass: a refusal must leave the count as it
              // is, and an acceptance must add one more row.
              manager().createEamDeviceSet(kAdmin, {0, 1, wideText, L"", 2, "SN=9", "/"});
          }}},
        {markedOperationSets.c_str(),
         {"bulkCreateOperationSet",
          [&] {
              const OperationSetAllInfo set{0, 1, SO_MO, marked.c_str(), L"", ids({idOfAccess(L"Router", L"Reboot")})};
              auto sets = toSequence<OperationSetAllInfoSeq>({set});
              // A bulk call reports on each set separately and may return normally although a set
              // was refused. One set was sent, so there must be exactly one result, and 0 stands
              // for done.
              longSeq_var results;
              manager().bulkCreateOperationSet(admin(), sets, results.out());
              refusedUnless(results->length() == 1 && results[0] == 0);
          }}},
        {"nerb_description from tbl_SMUser", {"an imported user's description", [&] { importUserDescribed(text); }}},
        {renamedGroups.c_str(),
         {"setUserGroupInfo's name",
          [&] {
              const UserGroupInfo info{{renamed.c_str(), groupID, NORMAL_GROUP, L""}, -1};
              userGroups().setUserGroupInfo(admin(), info, ids({UserGroupManagerImpl::kName}));
          }}},
    };
    // The checks do not end the test when they fail, so a failure is reported with the label of
    // its step and the rest still run. The restart comes once, after the last step, on everything
    // that was kept together.
    for (const auto& [column, step] : steps) {
        expectKeptOrRefused(column, step);
    }

    expectTheSameAfterARestart();
}

// Calls of the catalogue that take the text as a key. Most results are dropped: what counts is
// that a call returns or refuses with one of its own exceptions. Queries and removals are mixed
// here, so what the storing steps of the test wrote may be gone afterwards.
Steps HostileText::catalogueKeys()
{
    const auto one = [](const SecurityStaticType& type) { return toSequence<StaticTypeSeq>({type}); };
    // The text takes a different place in each record: the class itself, an access of the real
    // class "Router", or the texts of an operation of the real class "Tool". A lookup that stops
    // at an unknown class would not reach the last two otherwise.
    const SecurityStaticType type = classNamed(wide);
    const SecurityStaticType access = accessNamed(L"Router", wide);
    const SecurityStaticType operation{SO_APP, L"Tool", wideText, wideText, wideText, 0, 0};
    const SecurityStaticType router = classNamed(L"Router");
    const auto relations =
        toSequence<AccessRelationSeq>({AccessRelation{DEPEND_ON_SAME_SO, access, accessNamed(L"Router", L"Reboot")}});
    const auto nodeRelations = toSequence<AccessViewNodeRelationSeq>({AccessViewNodeRelation{
        VIEW_NODE_CONTAINS, {STRUCTURE_VIEW_NODE, router, wideText}, {STRUCTURE_ACCESS, router, L"Reboot"}}});
    return {
        {"query", [=, this] { own(staticTypes().query(admin(), type)); }},
        {"deleteSOClass", [=] { staticTypes().deleteSOClass(one(type)); }},
        {"deregisterAccessID", [=] { staticTypes().deregisterAccessID(one(access)); }},
        {"deregisterOperation", [=] { staticTypes().deregisterOperation(one(operation)); }},
        {"setAuditCategory", [=] { staticTypes().setAuditCategory(one(operation)); }},
        {"setAccessID", [=] { staticTypes().setAccessID(one(operation)); }},
        {"addManagedAccessType", [=] { staticTypes().addManagedAccessType(type); }},
        {"regSOClassContainRelation", [=] { staticViews().regSOClassContainRelation(router, type); }},
        {"unregSOClassContainRelation", [=] { staticViews().unregSOClassContainRelation(type, router); }},
        {"queryViewNode", [=] { own(staticViews().queryViewNode(type)); }},
        {"unregisterViewInfo",
         [=, this] {
             staticViews().unregisterViewInfo({CLASS_VIEW, type, wideText, wideText});
         }},
        {"queryStaticTypeViewInfo",
         [=, this] {
             auto views = toSequence<StaticTypeViewInfoSeq>({StaticTypeViewInfo{CLASS_VIEW, type, wideText, wideText}});
             staticViews().queryStaticTypeViewInfo(views);
         }},
        {"queryStaticTypeView",
         [this] {
             // The temporary _var receives the result and frees it when the statement ends. The
             // same form serves throughout the steps wherever an operation gives back something
             // that the step does not look at.
             staticViews().queryStaticTypeView(toSequence<StringSeq>({text}), StaticTypeViewInfoSeq_var().out());
         }},
        {"registerAccessRelation", [=] { staticViews().registerAccessRelation(relations); }},
        {"deregisterAccessRelation", [=] { staticViews().deregisterAccessRelation(relations); }},
        {"queryAccessRelation", [=] { own(staticViews().queryAccessRelation(type)); }},
        {"deregisterAccessViewNode",
         [=, this] {
             staticViews().deregisterAccessViewNode({router, wideText, wideText, wideText});
         }},
        {"queryAccessViewNode", [=] { own(staticViews().queryAccessViewNode(type)); }},
        {"registerAccessViewNodeRelation", [=] { staticViews().registerAccessViewNodeRelation(nodeRelations); }},
        {"deregisterAccessViewNodeRelation", [=] { staticViews().deregisterAccessViewNodeRelation(nodeRelations); }},
        {"queryAccessViewNodeRelation", [=] { own(staticViews().queryAccessViewNodeRelation(type)); }},
    };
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
        // Held by a block of its own, so that the object is gone before the service restarts
        // below. Steps that change the catalogue belong inside this block.
        const CatalogueOpen open;
        for (const auto& [column, step] : steps) {
            expectKeptOrRefused(column, step);
        }
        // These come after the counted steps because some of them remove entries by the same text.
        // The answer of accepted() is ignored, as going through and being refused are equally good
        // here; an exception of another kind still fails the test.
        for (const Step& step : catalogueKeys()) {
            accepted(step);
        }
    }

    expectTheSameAfterARestart();
}

// The operations that look a text up, or pass it on, as a key: each refuses it or finds nothing by it.

Steps HostileText::sessionKeys(const SecurityToken& alice)
{
    // Makes a token directly from the bytes of the text, without a login. The ticket below
    // likewise holds the raw text as its octets, where a password from a client would go through
    // sent().
    const auto tokenOf = [](std::string_view octets) { return toSequence<SecurityToken>(octets); };
    const auto ticket = toSequence<PasswordString>(text);
    // Two operations share this long list of parameters, so one generic lambda serves both. The
    // same variables are passed for several results because none of them is read; only the token
    // matters, and it must not be live.
    const auto viewing = [=, this](auto operation) {
        return [=, this] {
            std::int16_t state = 0;
            std::int32_t number = 0;
            SystemMode mode{};
            bool restricted = false;
            SecurityToken_var token = (logins().*operation)(user(), ticket, narrowText, UserAccount_var().out(), state,
                                                            number, SecuritySession_var().out(), mode, restricted,
                                                            number, kClientType, state, state, state);
            EXPECT_FALSE(isLive(token.in()));
        };
    };
    // Where a step offers false credentials, it expects that no live session comes of it. The step
    // for a terminal differs: its user and password are right, so it may go through, and it logs
    // out again to leave no session behind. The first step also tries the text with more fields
    // after it, so that it stands as the first field of a longer token.
    return {
        {"a token", [=, this] { EXPECT_FALSE(isLive(tokenOf(text)) || isLive(tokenOf(text + ";SUPER;t;1;1;m;s"))); }},
        {"a login's name", [this] { EXPECT_FALSE(isLive(login(wide))); }},
        {"a login's password", [this] { EXPECT_FALSE(isLive(login(L"alice", text))); }},
        {"a login's cipher text",
         [=] { EXPECT_FALSE(isLive(own(logins().login(userNamed(L"alice"), ticket, kTerminal, kClientType)))); }},
        {"a login's terminal", [this] { logout(login(L"alice", kPassword, narrowText)); }},
        {"viewlogin", viewing(&SessionManagerImpl::viewlogin)},
        {"CSPSSOLogin", viewing(&SessionManagerImpl::CSPSSOLogin)},
        {"SSOLogin", [=, this] { CORBA::String_var(logins().SSOLogin(user(), ticket, narrowText)); }},
        {"neLogin",
         [=, this] {
             EXPECT_FALSE(isLive(own(logins().neLogin(user(), ticket, narrowText, 0, UserAccount_var().out()))));
         }},
        {"neLoginBySRan",
         [this] {
             EXPECT_FALSE(isLive(own(logins().neLoginBySRan(user(), text, text, text, UserAccount_var().out(),
                                                            CORBA::String_var().out()))));
         }},
        {"assignedLogin", [=, this] { EXPECT_FALSE(isLive(own(logins().assignedLogin(user(), ticket, narrowText)))); }},
        {"getExceptToken",
         [this] {
             // No expectation on the token here; whatever comes back is logged out, so that a
             // session granted by this call does not stay open for the steps after it.
             SecurityToken token;
             logins().getExceptToken(user(), narrowText, kClientType, token);
             logout(token);
         }},
        {"getServiceToken",
         [this] {
             SecurityToken_var token;
             logins().getServiceToken(text, text, narrowText, token.out());
         }},
        {"validatePassword", [=, this] { logins().validatePassword(user(), ticket, narrowText); }},
        {"validateUserPasswdForAsnNB",
         [=, this] {
             std::int32_t minutes = 0;
             logins().validateUserPasswdForAsnNB(user(), ticket, minutes, minutes, narrowText);
         }},
        {"unlockTerminal", [=, this] { unknownAsRefusal([&] { logins().unlockTerminal(alice, user(), ticket); }); }},
        {"activeSession", [=, this] { own(logins().activeSession(alice, narrowText)); }},
        {"getLMTOneTimeKey",
         [=] {
             logins().getLMTOneTimeKey(alice, ticket, PasswordString_var().out(), PasswordString_var().out(),
                                       PasswordString_var().out());
         }},
        {"getToken", [this] { EXPECT_FALSE(isLive(own(logins().getToken(narrowText)))); }},
        {"getSessionByRemoteIP", [this] { EXPECT_EQ(own(logins().getSessionByRemoteIP(narrowText)).length(), 0U); }},
        {"getUserLoginSessions", [this] { own(logins().getUserLoginSessions(admin(), user())); }},
        {"sendMsg",
         [this] {
             logins().sendMsg(admin(), {{}, wideText});
         }},
        {"releaseLocker",
         [this] { logins().releaseLocker(admin(), toSequence<UserNameSeq>({user()}), longSeq_var().out()); }},
    };
}

Steps HostileText::accessKeys(const SecurityToken& alice)
{
    // The steps copy this pointer, so they must run before the service is restarted; the test does
    // run them before its final check.
    AccessManagerImpl* const access = AccessManagerSingleton::instance();
    const auto requests = [this] { return toSequence<AccessInfoSeq>({request(wide, text, wide)}); };
    // In the first three steps one part of the request is hostile and the other two are real, so
    // each part is tested on its own. The calls that answer with a list are asked about one item,
    // which makes [0] the whole answer, and 0 in it means no access.
    return {
        {"a request's class", [=, this] { EXPECT_FALSE(may(alice, request(wide, "NE=1", L"Reboot"))); }},
        {"a request's object", [=, this] { EXPECT_FALSE(may(alice, request(L"Router", text, L"Reboot"))); }},
        {"a request's access", [=, this] { EXPECT_FALSE(may(alice, request(L"Router", "NE=1", wide))); }},
        {"checkCombinedAccess", [=] { EXPECT_FALSE(access->checkCombinedAccess(alice, requests())); }},
        {"checkSubResAccess",
         [=, this] { EXPECT_EQ(own(access->checkSubResAccess(alice, narrowText, wideText, ports()))[0], 0); }},
        {"checkUserAccess", [=, this] { own(access->checkUserAccess(wideText, {})); }},
        {"checkAccessByUserID",
         [=] { EXPECT_EQ(own(access->checkAccessByUserID(userID(L"alice"), requests()))[0], 0); }},
    };
}

// Steps on a user who exists and on one named by the text. Those that try a new password on a real
// user take bob, so that alice, whose token the test still uses for its last question, keeps her
// own.
Steps HostileText::userKeys()
{
    const auto named = [this] { return toSequence<UserNameSeq>({user()}); };
    return {
        {"a new password", [this] { users().resetPassword(admin(), userNamed(L"bob"), sent(text), false); }},
        {"resetPasswordFrom4A", [this] { users().resetPasswordFrom4A(admin(), userNamed(L"bob"), sent(text), true); }},
        {"resetPasswordTMF", [this] { users().resetPasswordTMF(admin(), user(), PasswordString_var().out(), false); }},
        {"forceChangePassword", [this] { users().forceChangePassword(user(), sent(text), sent(text)); }},
        {"changePassword", [this] { users().changePassword(admin(), user(), sent(kPassword), sent(text)); }},
        {"modifyPassword",
         [this] {
             bool changed = false;
             users().modifyPassword(admin(), narrowText, user(), sent(text), sent(text), changed,
                                    SecuritySession_var().out());
         }},
        {"checkUserPwdValidity", [this] { users().checkUserPwdValidity(sent(text)); }},
        {"checkPassPolicy", [this] { users().checkPassPolicy(userNamed(L"bob"), sent(text)); }},
        {"enableAdminAccount",
         [this] {
             // The call must answer false whatever the password. The two numbers that it gives
             // back are not looked at, so one variable serves for both.
             std::uint64_t ignored = 0;
             EXPECT_FALSE(users().enableAdminAccount(admin(), sent(text), ignored, ignored));
         }},
        {"checkUserNameValidity", [this] { users().checkUserNameValidity(wide); }},
        {"checkUserNameValidityWithoutCheckEixts", [this] { users().checkUserNameValidityWithoutCheckEixts(wide); }},
        {"a batch's parameter",
         [this] {
             // The first parameter has a real name and a hostile value, the second is hostile in
             // name and value. Together they reach both the reading of a value and the treatment
             // of a name that is not known.
             const auto parameters = toSequence<UserParaStrcSeq>(
                 {UserParaStrc{"loginDurationTime", narrowText, {}}, {narrowText, narrowText, sent(text)}});
             users().batchModifyUserInfo(admin(), toSequence<UserNameSeq>({userNamed(L"bob")}), parameters,
                                         longSeq_var().out());
         }},
        {"a batch's user",
         [=, this] {
             // Its list of failures would show an empty name as a line without a label.
             if (!text.empty()) {
                 // The parameter is an ordinary one here, so that the user's name is the only
                 // thing that can be refused.
                 const auto parameters = toSequence<UserParaStrcSeq>({UserParaStrc{"inactiveTime", "30", {}}});
                 users().batchModifyUserInfo(admin(), named(), parameters, longSeq_var().out());
             }
         }},
        {"deleteUser", [=, this] { users().deleteUser(admin(), named()); }},
        {"deleteUserBulk", [=, this] { users().deleteUserBulk(admin(), named(), longSeq_var().out()); }},
        {"getAccountInfo",
         [this] {
             bool ignored = false;
             users().getAccountInfo(admin(), user(), true, ignored, UserAccount_var().out());
         }},
        {"getAllUserGroups of a user", [this] { own(users().getAllUserGroups(admin(), user())); }},
        {"getAllGroupsOfUser", [this] { own(users().getAllGroupsOfUser(user())); }},
        {"loadAllUsersStatus", [this] { users().loadAllUsersStatus(admin(), wide, UserAccountSeq_var().out()); }},
        {"isInAdmins", [this] { EXPECT_FALSE(users().isInAdmins(wide)); }},
        {"isFrozenLocalUser", [this] { EXPECT_FALSE(UserManagerImpl::isFrozenLocalUser(wide)); }},
        {"checkBatchModifyParam",
         [this] {
             // This static function only fills the variables that it is given, so the step can
             // feed it the text without changing an account. The values are dropped afterwards.
             SMUserInfo values;
             std::vector<char> password;
             longSeq attributes;
             UserManagerImpl::checkBatchModifyParam(
                 toSequence<UserParaStrcSeq>({UserParaStrc{narrowText, narrowText, sent(text)}}), values, password,
                 attributes);
         }},
        {"isInAdminGroups", [this] { EXPECT_FALSE(users().isInAdminGroups(user())); }},
        {"isOtherModifyAdmin_User",
         [this] { EXPECT_FALSE(UserManagerImpl::isOtherModifyAdmin_User(admin(), user())); }},
        {"getUserCheckSum", [this] { users().getUserCheckSum(user()); }},
        {"getObjectID", [this] { EXPECT_EQ(users().getObjectID(text, wide), 0); }},
        {"getSOByUserAndOp",
         [this] { users().getSOByUserAndOp(user(), accessNamed(wide, wide), Nerbcommon::StringSeq_var().out()); }},
        {"isPWDMustChanged",
         [this] {
             int days = 0;
             users().isPWDMustChanged(user(), days);
         }},
        {"checkpassExpiryDate",
         [this] {
             std::int32_t status = 0;
             UserType type{};
             UserManagerImpl::checkpassExpiryDate(wide, status, type);
         }},
        {"getLdapUserPassword", [this] { users().getLdapUserPassword(admin(), user(), PasswordString_var().out()); }},
        {"setPwdStatus", [this] { users().setPwdStatus(admin(), user(), PWDSTATUS_CANNOTCHANGE); }},
        {"setUserValidLoginDurations", [this] { users().setUserValidLoginDurations(admin(), user(), {}, true); }},
        {"setAccountValidity", [this] { users().setAccountValidity(admin(), user(), false); }},
        {"setPwdValidDays", [this] { users().setPwdValidDays(admin(), user(), 30); }},
        {"setUserInactivePolicy", [this] { users().setUserInactivePolicy(admin(), user(), true, 20); }},
        {"setUserDesc", [this] { users().setUserDesc(admin(), user(), L""); }},
        {"setUserACLs", [this] { users().setUserACLs(admin(), userNamed(L"alice"), toSequence<stringSeq>({text})); }},
        {"allocateGroups", [this] { joinGroups(admin(), L"alice", {wide}); }},
        {"getNEUserInfo", [this] { own(users().getNEUserInfo(admin(), user(), objects())); }},
        {"allocateNEUser", [this] { users().allocateNEUser(admin(), userNamed(L"alice"), neUsers(), neUsers()); }},
        {"allocateUserSubResAccess",
         [this] { users().allocateUserSubResAccess(admin(), user(), text, ports(), ports()); }},
        {"copySubResAccess",
         [this] {
             users().copySubResAccess(
                 admin(), userNamed(L"alice"),
                 toSequence<CopySubResAccInfoSeq>({CopySubResAccInfo{narrowText, narrowText, 0, 1}}));
         }},
        {"queryUserSubRes",
         [this] { users().queryUserSubRes(admin(), user(), text, 0, Nerbcommon::StringSeq_var().out()); }},
    };
}

// Where an operation needs a group that exists, the step uses groupID and puts the text into the
// rights or policies instead. Additions stand before the removals that match them, so a removal
// meets whatever the addition let through.
Steps HostileText::groupKeys()
{
    const auto groups = [this] { return toSequence<UserGroupNameSeq>({groupNamed(wide)}); };
    const auto records = [this] { return toSequence<AccessRecordSeq>({AccessRecord{narrowText, {}}}); };
    const auto policies = [this] { return policiesOn(wide, {wide}); };
    return {
        {"deleteUserGroup", [this] { userGroups().deleteUserGroup(admin(), groupNamed(wide)); }},
        {"deleteUserGroupBulk",
         [=, this] { userGroups().deleteUserGroupBulk(admin(), groups(), longSeq_var().out()); }},
        {"getUserGroup", [this] { userGroups().getUserGroup(admin(), wideText, UserGroupName_var().out()); }},
        {"getUserGroupsBy",
         [=, this] {
             const auto users = toSequence<CommonNameSeq>({wide});
             own(userGroups().getUserGroupsBy(admin(), users, toSequence<AccessInfoSeq>({request(wide, text, wide)}),
                                              groups()));
         }},
        {"getAllUserOfGroup", [=] { own(userGroups().getAllUserOfGroup(groups())); }},
        {"allocateUsers",
         [this] { userGroups().allocateUsers(admin(), groupID, toSequence<UserNameSeq>({user()}), {}); }},
        {"grantAccess",
         [=, this] {
             // The text stands in each part of the request and in the groups of the change as
             // well. The operation takes a list of lists, hence the two nested sequences around a
             // single change.
             const AuthInfo change{request(wide, text, wide), groups(), GRANT_OBJ_OP, true};
             userGroups().grantAccess(admin(), groups(),
                                      toSequence<AuthInfoSeqSeq>({toSequence<AuthInfoSeq>({change})}));
         }},
        {"addGroupAccess", [=, this] { userGroups().addGroupAccess(admin(), groupID, records(), {}); }},
        {"delGroupAccess", [=, this] { userGroups().delGroupAccess(admin(), groupID, records(), {}); }},
        {"addAllGroupAccess",
         [=, this] { userGroups().addAllGroupAccess(admin(), groupID, records(), {}, policies()); }},
        {"delAllGroupAccess",
         [=, this] { userGroups().delAllGroupAccess(admin(), groupID, records(), {}, policies()); }},
        {"registerPolicy", [=, this] { userGroups().registerPolicy(admin(), groupByID(groupID), policies()); }},
        {"deregisterPolicy", [=, this] { userGroups().deregisterPolicy(admin(), groupByID(groupID), policies()); }},
        {"queryGroupSubRes",
         [this] {
             userGroups().queryGroupSubRes(admin(), groupByID(groupID), narrowText, 0,
                                           Nerbcommon::StringSeq_var().out());
         }},
        {"copyGroupSubResAccess",
         [this] {
             userGroups().copyGroupSubResAccess(
                 admin(), groupByID(groupID),
                 toSequence<CopySubResAccInfoSeq>({CopySubResAccInfo{narrowText, narrowText, 0, 1}}));
         }},
    };
}

// Steps on device sets, operation sets, address lists, security objects, NE users and
// sub-resources, then the calls by which the element manager reports changes. Creation comes
// before deletion for security objects and NEs, so the deletion works on what the text may have
// left there.
Steps HostileText::domainKeys()
{
    const auto keys = [this] { return toSequence<stringSeq>({text}); };
    // Hostile in class and identifier, unlike objects(), which keeps a real class.
    const auto so = [this] { return SecurityObject{SO_MO, wideText, 0, narrowText}; };
    // One change whose object, attribute and value are the text. The calls that modify and those
    // that roll back get equal lists, built anew for each call.
    const auto changes = [this] {
        const Nerbeam::ModifyAttr change{narrowText, narrowText};
        return toSequence<Nerbeam::ModifyInfoSeq>(
            {Nerbeam::ModifyAttrEvt{narrowText, toSequence<Nerbeam::ModifyAttrSeq>({change})}});
    };
    return {
        {"addMembersOfDeviceSet", [this] { newDeviceSet(admin(), L"Devices", {text}); }},
        {"delMembersOfDeviceSet",
         [=, this] { manager().delMembersOfDeviceSet(admin(), newDeviceSet(admin(), L"Others"), keys()); }},
        {"deleteDeviceSet", [this] { manager().deleteDeviceSet(admin(), deviceSetRecord(wide)); }},
        {"deleteDeviceSetBulk",
         [this] {
             manager().deleteDeviceSetBulk(
                 admin(), toSequence<DeviceSetSeq>({DeviceSet{0, 1, wideText, L"", 2, narrowText, narrowText}}),
                 longSeq_var().out());
         }},
        {"deleteOperationSet", [this] { manager().deleteOperationSet(admin(), operationSetRecord(wide)); }},
        {"deleteOperationSetBulk",
         [this] {
             manager().deleteOperationSetBulk(admin(), toSequence<OperationSetSeq>({operationSetRecord(wide)}),
                                              longSeq_var().out());
         }},
        {"getDeviceSetByCondition",
         [this] { manager().getDeviceSetByCondition(admin(), 1, narrowText, DeviceSetAllInfoExSeq_var().out()); }},
        {"getSOByCondition", [this] { manager().getSOByCondition(admin(), 0, narrowText, SOSeq_var().out()); }},
        {"getSecurityObjectsNew",
         [=, this] {
             // Starts at 0 and is handed to abortSOIDIter() as the query left it, so an iteration
             // that was opened does not stay open after the step.
             std::int64_t iterator = 0;
             manager().getSecurityObjectsNew(admin(), toSequence<SOSeq>({so()}), so(), iterator);
             manager().abortSOIDIter(iterator);
         }},
        {"getSMSpecifyConf", [this] { manager().getSMSpecifyConf(narrowText, CORBA::String_var().out()); }},
        {"dump", [this] { manager().dump(narrowText, CORBA::String_var().out()); }},
        {"deleteSysACLs", [=, this] { manager().deleteSysACLs(admin(), keys()); }},
        {"modifySysACL",
         [this] {
             // The text is the address to look for and the new one is harmless. In the first test
             // it is the other way round.
             manager().modifySysACL(admin(), narrowText, {0, ACL_ADDRESS, "10.0.0.3", L""});
         }},
        {"createSO", [this] { manager().createSO(admin(), objects(), longSeq_var().out()); }},
        {"getAccessBySO", [this] { own(manager().getAccessBySO(admin(), objects())); }},
        {"deleteSO", [this] { manager().deleteSO(admin(), objects(), longSeq_var().out()); }},
        {"deleteNEUser", [this] { manager().deleteNEUser(admin(), neUsers()); }},
        {"deleteAllNEUserOfNE", [=, this] { manager().deleteAllNEUserOfNE(admin(), so()); }},
        {"deleteAllNEUserUnderNEEx", [=, this] { manager().deleteAllNEUserUnderNEEx(admin(), so()); }},
        {"changeNEUserPassword",
         [this] { manager().changeNEUserPassword(admin(), neUsers()[0], wideText, sent(text), true); }},
        {"searchNEUser",
         [=, this] {
             // An empty key makes this operation answer with CORBA::UNKNOWN, which would otherwise
             // be reported as a failure.
             unknownAsRefusal([&] {
                 own(manager().searchNEUser(admin(), userID(L"alice"), keys(), toSequence<PasswordString>(text)));
             });
         }},
        {"addSubResAccBySelf", [this] { manager().addSubResAccBySelf(admin(), narrowText, ports()); }},
        {"deleteSubRes", [=, this] { manager().deleteSubRes(narrowText, keys()); }},
        {"deleteSubResWithType", [=, this] { manager().deleteSubResWithType(narrowText, keys(), ids({1})); }},
        {"transformSubResAcc", [this] { manager().transformSubResAcc(narrowText, ports()[0], ports()[0]); }},
        // The element manager's callbacks.
        {"createNE",
         [this] {
             manager().createNE({narrowText, narrowText, narrowText, true, narrowText, narrowText, narrowText});
         }},
        {"createSubnet",
         [this] {
             const auto creator = toSequence<Nerbeam::ExtendInfoSeq>({Nerbeam::ExtendInfo{"creator", narrowText}});
             manager().createSubnet({narrowText, 0, narrowText, narrowText, creator});
         }},
        {"modifyNEAttrSeq", [=] { manager().modifyNEAttrSeq(changes(), Nerbeam::ResultDescSeq_var().out()); }},
        {"rollbackModifyNEAttrSeq", [=] { manager().rollbackModifyNEAttrSeq(changes()); }},
        {"modifySubnetSeq", [=] { manager().modifySubnetSeq(changes(), Nerbeam::ResultDescSeq_var().out()); }},
        {"rollbackModifySubnetSeq", [=] { manager().rollbackModifySubnetSeq(changes()); }},
        {"moveNE",
         [this] {
             manager().moveNE(narrowText, toSequence<Nerbeam::OriginalInfoSeq>({Nerbeam::OriginalInfo{narrowText}}),
                              Nerbeam::ResultDescSeq_var().out());
         }},
        {"rollbackMoveNE",
         [this] {
             manager().rollbackMoveNE(toSequence<Nerbeam::DNPairSeq>({Nerbeam::DNPair{narrowText, narrowText}}));
         }},
        {"moveSubnet",
         [this] {
             manager().moveSubnet(narrowText, toSequence<Nerbeam::DNSeq>({text}), Nerbeam::ResultDescSeq_var().out());
         }},
        {"updateNEAccess",
         [this] {
             // The class to move away from and the table of accesses are hostile, while the target
             // is the real class "Router" with the ID of its access "*". A mistake in the lookup
             // would thus have a real class to do harm to.
             const auto table = toSequence<SOClassUpgradeAccessMapSeq>({SOClassUpgradeAccessMap{wideText, wideText}});
             const SOType from(SO_MO, wide, 0, kMOSeries);
             const SOType to(SO_MO, L"Router", idOfAccess(L"Router", L"*"), kMOSeries);
             manager().updateNEAccess(text, from, to, table);
         }},
        {"updateNEVersion", [this] { manager().updateNEVersion(narrowText, classNamed(wide)); }},
        {"deleteSubnet",
         [this] {
             manager().deleteSubnet({narrowText, narrowText});
         }},
        {"deleteNE", [this] { manager().deleteNE({narrowText}); }},
    };
}

// The agent's interface for roles and groups, the assistant's commands, and the end of transfer
// tasks. Several of these report by a result that the step ignores, so only an unexpected
// exception can fail them.
Steps HostileText::otherKeys()
{
    return {
        {"setRole", [this] { roles().setRole(admin(), narrowText, {}); }},
        {"getRole", [this] { roles().getRole(admin(), narrowText, OperationIdSeq_var().out()); }},
        {"deleteRole", [this] { roles().deleteRole(admin(), narrowText); }},
        {"the agent's getGroup", [this] { roles().getGroup(admin(), narrowText, UserGroupName_var().out()); }},
        {"the agent's setGroup", [this] { roles().setGroup(admin(), narrowText, groupNamed(L"Renamed")); }},
        {"the agent's deleteGroup", [this] { roles().deleteGroup(admin(), narrowText); }},
        {"getGroupAccessRight",
         [this] { roles().getGroupAccessRight(admin(), narrowText, AccessRightSeq_var().out()); }},
        {"setGroupAccessRight",
         [this] {
             // The group is real, so the call gets past the lookup of the group and has to deal
             // with the hostile right.
             const AccessRight right{wideText, wideText, toSequence<stringSeq>({text})};
             roles().setGroupAccessRight(admin(), "Operators", toSequence<AccessRightSeq>({right}));
         }},
        {"getAreaGroupAccessRight",
         [this] { roles().getAreaGroupAccessRight(admin(), narrowText, AreaAccessRightSeq_var().out()); }},
        {"the assistant's dump", [this] { SMAssistantSingleton::instance()->dump(wideText); }},
        {"docommand", [this] { SMAssistantSingleton::instance()->docommand(wideText); }},
        {"docommand's argument",
         [this] {
             // Here the command is a fixed one and the text stands where the user's name goes; the
             // step before it passes the text as the whole command. Separators inside the text
             // thus meet the splitting of the arguments. The joined string lives until the call
             // returns, which keeps the pointer valid.
             SMAssistantSingleton::instance()->docommand((L"changeUserPwdLastChangeDate;user," + wide).c_str());
         }},
        {"endTask",
         [this] {
             // A task has to be started first, because its ID is what lets the call get as far as
             // the text. The step ends the task that it started, and the next step starts one for
             // itself.
             int id = 0;
             TransferManagerSingleton::instance()->startTask(admin(), TransferManager::kImport, id);
             TransferManagerSingleton::instance()->endTask(admin(), id, 1, text);
         }},
        {"wrongPwdEndTask",
         [this] {
             int id = 0;
             int wrongPasswords = 0;
             TransferManagerSingleton::instance()->startTask(admin(), TransferManager::kImport, id);
             TransferManagerSingleton::instance()->wrongPwdEndTask(admin(), id, text, wrongPasswords);
         }},
    };
}

TEST_P(HostileText, GrantsNothingAndHarmsNothingAsAKey)
{
    // Logged in before the steps are built, because the session and access steps copy her token.
    // It has to be a real session, or their requests would be denied for want of one and show
    // nothing about the text.
    const SecurityToken alice = login(L"alice");
    userIn(admin(), L"bob");

    Steps steps = sessionKeys(alice);
    // The elements of a braced list are constant, so each group is copied into `more`, from which
    // the steps can then be moved. The groups run in the order listed. All builders are called
    // before the first step runs, so a builder must not count on what a step does.
    for (Steps more : {accessKeys(alice), userKeys(), groupKeys(), domainKeys(), otherKeys()}) {
        std::ranges::move(more, std::back_inserter(steps));
    }
    for (const Step& step : steps) {
        accepted(step);
    }

    // Asks for real access with real names. Alice was not given it, so a yes would mean that one
    // of the steps, such as those that grant rights or join groups, took the hostile text for
    // something that covers it.
    EXPECT_FALSE(may(alice, request(L"Router", "NE=1", L"Reboot")));
    // Both objects must have outlived the deletions. A text read as a pattern or as a piece of a
    // statement could have removed rows that it does not name.
    EXPECT_EQ(count("tbl_SecurityObjectTable where OID in ('NE=1', '101#SecurityApplication')"), 2);
    expectTheSameAfterARestart();
}

// Gives names such as "All/HostileText.IsKeptOrRefusedByTheCatalogue/Huge", which can be picked by
// a filter. A new entry in the table adds three tests without a change here.
INSTANTIATE_TEST_SUITE_P(All, HostileText, testing::ValuesIn(kHostileTexts), testing::PrintToStringParamName());

} // namespace
} // namespace Nerbsm::Testing
