/*
 * Drives the policy calls of the domain manager and checks that a change reaches the database, the
 * event, the audit record, the login and the password check. policies() turns short lists of names
 * and values into the sequences those calls take, and valueOf() reads a single value back. Policy
 * changes act at once, whereas edited dictionary files count only after an explicit reload. The
 * last test passes two policy lists straight to buildPolicyChangeDesc and compares the wording.
 */
#include <fstream>

#include "domain/DomainManagerImpl.h"
#include "framework/audit/AuditText.h"
#include "framework/events/SMEventType.h"
#include "framework/policy/PolicyChangeDesc.h"
#include "platform/os/Utf8.h"
#include "platform/password/CheckPWDPolicy.h"
#include "support/SqlFault.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using testing::HasSubstr;
using Values = std::vector<std::pair<const char*, std::int16_t>>;

// Gives all entries the same type, so a test that changes both password and account policies has
// to make two calls.
PolicyPairSeq policies(const Values& values, PolicyType type = ACCOUNT_POLICY)
{
    return toSequence<PolicyPairSeq>(values, [&](const auto& pair) {
        return PolicyPair{type, pair.first, pair.second};
    });
}

class Policies : public Service {
protected:
    static const DomainManagerImpl& domain() { return *DomainManagerSingleton::instance(); }

    // Throws when the name is absent, so a missing policy cannot pass for a value.
    int valueOf(std::string_view name)
    {
        PolicyPairSeq_var all;
        domain().getSecurityPolicy(admin(), all.out());
        for (const PolicyPair& policy : all.in()) {
            if (name == policy.name.in()) {
                return policy.value;
            }
        }
        throw std::runtime_error("no such policy");
    }
};

TEST_F(Policies, AValidChangeIsStoredAnnouncedAndAuditedWithBothValues)
{
    EventRecorder events;

    // The name appears twice on purpose: the first entry, 9, wins and the second is dropped, which
    // is why the event below carries one policy and not two.
    domain().setSecurityPolicy(admin(), policies({{"PwdExpireTipDays", 9}, {"PwdExpireTipDays", 99}}, PASSWORD_POLICY));

    // The new value comes before the old one: 9, then 7. The pattern allows no further digit after
    // the 9, so a recorded 99 would not match.
    EXPECT_THAT(lastAudit()["detail"].get<std::string>(),
                testing::ContainsRegex(narrow(textOf(LogResult::PwdExpireTipDays)) + "[^0-9]*9[^0-9]+7"));
    EXPECT_EQ(events.of(SMEvent::kSecurityPolicySet).at(0).payload<PolicyPairSeq>().length(), 1);
    EXPECT_EQ(domain().getTipOfPwdWillExpire(), 9);
    domain().setSecurityPolicy(admin(), policies({{"UserInvalidLoginDelayTime", 4}}));
    EXPECT_EQ(domain().getInvaildLoginDelayTimePolicy(), 4);
    restart();
    EXPECT_EQ(valueOf("PwdExpireTipDays"), 9);
}

TEST_F(Policies, TheLoginWindowReadsThePasswordPoliciesAndTheDelayWithoutAToken)
{
    domain().setSecurityPolicy(admin(), policies({{"MinPwdLength", 9}}, PASSWORD_POLICY));
    domain().setSecurityPolicy(admin(), policies({{"UserInvalidLoginDelayTime", 7}}));

    PolicyPairSeq_var read;
    domain().getPwdPolicy(read.out());
    const auto passwordPolicies = toVector(read.in());
    EXPECT_TRUE(std::ranges::all_of(passwordPolicies, [](const PolicyPair& p) { return p.type == PASSWORD_POLICY; }));
    const auto minLength = std::ranges::find(passwordPolicies, std::string_view("MinPwdLength"),
                                             [](const PolicyPair& p) { return std::string_view(p.name.in()); });
    // Must stop the test on failure, because the next line dereferences the iterator.
    ASSERT_NE(minLength, passwordPolicies.end());
    EXPECT_EQ(minLength->value, 9);
    EXPECT_EQ(domain().getInvaildLoginDelayTimePolicy(), 7);
}

TEST_F(Policies, TheDictionariesAreReadAgainOnlyWhenAsked)
{
    // Gives the name of the refusal for kPassword, or an empty string while the password is still
    // accepted.
    const auto refusal = [] { return refusalOf([] { users().checkUserPwdValidity(sent(kPassword)); }); };
    const auto append = [&](const char* file) {
        std::ofstream(root.path() / file, std::ios::app) << kPassword << '\n';
    };
    const auto dumped = [](const char* name) {
        CORBA::String_var state;
        domain().dump(name, state.out());
        return std::string(state.in());
    };
    const std::string hackerDic = "etc/security/hackerdic/hackerdic.txt";
    // No installation holds the switch of the hacker dictionary, but one may add it. 0 switches a check on.
    db()->execute(
        "insert into tbl_SMSecurityPolicy (PolicyName, PolicyValue, PolicyType) values ('HackerPassword', 0, 1)");
    // The row went into the table behind the manager's back, so a restart is needed to load it.
    // The words are appended only afterwards; otherwise the restart itself could read them and the
    // first check would already refuse.
    restart();
    append(hackerDic.c_str());
    append("etc/security/pwddic");
    const std::string before = dumped("hackerdic");
    ASSERT_EQ(refusal(), "");

    EXPECT_EQ(domain().reloadHackerDic(), 0);
    EXPECT_EQ(refusal(), "SM_PWD_POLICY_CHECK_ERR");
    EXPECT_NE(dumped("hackerdic"), before);
    EXPECT_EQ(dumped("pwddic"), "");
    std::filesystem::remove(root.path() / hackerDic);
    EXPECT_NE(domain().reloadHackerDic(), 0);
    EXPECT_EQ(refusal(), "SM_PWD_POLICY_CHECK_ERR") << "a failed reload keeps the words";

    // Switches the hacker dictionary off with -1 and the other dictionary on with 0, so a refusal
    // can now come only from the latter. Its file already holds the password, yet the password
    // passes until updatePwdDic reads the file.
    domain().setSecurityPolicy(admin(), policies({{"HackerPassword", -1}, {"UsedPassDict", 0}}, PASSWORD_POLICY));
    ASSERT_EQ(refusal(), "");
    EXPECT_EQ(domain().updatePwdDic(), 0);
    EXPECT_EQ(refusal(), "SM_PWD_POLICY_CHECK_ERR");
}

TEST_F(Policies, AChangeAppliesAtOnceToThoseWhoAreLockedOutOrCounting)
{
    createUser(admin(), L"alice");
    const auto guess = [] { return thrownBy<SM_LOGIN_FAILURE>([] { login(L"alice", "wrong"); }).text; };
    guess();
    guess();

    domain().setSecurityPolicy(admin(), policies({{"MaxLoginRetryNum", 2}}));

    // The two earlier misses do not lock alice out when the limit drops to 2. The next miss still
    // leaves one try, and the one after it leaves none; the 30 is the unlock time in minutes.
    EXPECT_STREQ(guess().in(), L"1:30");
    EXPECT_STREQ(guess().in(), L"0:30");
    // Eight steps of 10 seconds make 80 seconds, far short of 30 minutes but more than one. The
    // lock therefore holds here and ends as soon as AutoUnlockTime becomes 1, with no further time
    // passing.
    for (int tick = 0; tick < 8; ++tick) {
        pass(10s);
    }
    EXPECT_THROW(login(L"alice"), SM_LOGIN_FAILURE);

    domain().setSecurityPolicy(admin(), policies({{"AutoUnlockTime", 1}}));

    EXPECT_TRUE(isLive(login(L"alice")));
}

TEST_F(Policies, ARefusedChangeLeavesEverythingAsItWas)
{
    const auto alice = login(userIn(admin(), L"alice"));
    const PolicyPairSeq valid = policies({{"AutoUnlockTime", 5}});

    EXPECT_THROW(domain().setSecurityPolicy(alice, valid), SM_EXCEED_RIGHT);
    // One bad value refuses the whole list, so the valid 5 in front of it must not be stored
    // either.
    EXPECT_THROW(domain().setSecurityPolicy(admin(), policies({{"AutoUnlockTime", 5}, {"MaxLoginRetryNum", 0}})),
                 BAD_PARAM);
    EXPECT_THAT(lastAudit()["detail"].get<std::string>(), HasSubstr(narrow(textOf(LogResult::InvalidSecurityPolicy))));
    {
        // The fault lives only in this block, so the later reads and the manager's valid change
        // meet a working database.
        const SqlFault fault(pool(), SqlFault::containing("tbl_SMSecurityPolicy"));
        EXPECT_THROW(domain().setSecurityPolicy(admin(), valid), SM_MIT_ERROR);
    }
    EXPECT_EQ(valueOf("AutoUnlockTime"), 30);

    PolicyPairSeq_var all;
    EXPECT_THROW(domain().getSecurityPolicy({}, all.out()), SM_INVALID_TOKEN);
    domain().setSecurityPolicy(login(userIn(admin(), L"manager", {L"SMManagers"})), valid);
    EXPECT_EQ(valueOf("AutoUnlockTime"), 5);
}

TEST_F(Policies, TheDictionariesAreReadAgainOnRequest)
{
    domain().setSecurityPolicy(admin(), policies({{"UsedPassDict", 0}}, PASSWORD_POLICY));
    const auto judge = [] { return refusalOf([] { users().checkUserPwdValidity(sent("Brand-N3w-one")); }); };
    ASSERT_EQ(judge(), "");

    // The word is in lower case while the password has capitals, so the match must ignore case.
    const auto dictionary = root.write("etc/security/pwddic", "brand-n3w-one\n");
    EXPECT_EQ(domain().updatePwdDic(), 0);
    EXPECT_EQ(judge(), "SM_PWD_POLICY_CHECK_ERR");
    std::filesystem::remove(dictionary);
    // A missing file is reported by its own code, and the words read earlier stay in force, as the
    // next check shows.
    EXPECT_EQ(domain().updatePwdDic(), smPWDAPI::CheckPWDPolicy::kPwdDicUnreadable);
    EXPECT_EQ(judge(), "SM_PWD_POLICY_CHECK_ERR");
    EXPECT_EQ(domain().reloadHackerDic(), 0);
    std::filesystem::remove_all(root.path() / "etc/security/hackerdic");
    EXPECT_EQ(domain().reloadHackerDic(), smPWDAPI::CheckPWDPolicy::kHackerDicUnreadable);

    PolicyPairSeq_var passwordPolicies;
    domain().getPwdPolicy(passwordPolicies.out());
    const auto types = toVector(passwordPolicies.in(), [](const PolicyPair& policy) { return policy.type; });
    EXPECT_THAT(types, testing::Each(PASSWORD_POLICY));
    EXPECT_EQ(types.size(), 20);
}

TEST_F(Policies, TheAuditTextPutsSpecialValuesIntoWords)
{
    // "{n}" stands for the audit text n.
    const struct {
        // In the first case MinPwdLength is named twice: the first entry equals the old 8 and the
        // later 9 is ignored, so the text is the single one for no change. In the fourth only the
        // count changes, from -1 to 2, yet the text also gives the 3 taken from the old values.
        Values before;
        Values now;
        std::wstring text;
    } cases[] = {
        {{{"MinPwdLength", 8}, {"Complex", 0}}, {{"MinPwdLength", 8}, {"MinPwdLength", 9}}, L"{196}"},
        {{{"MaxPwdValidDays", 90}},
         {{"MaxPwdValidDays", 0}},
         L"{193}{247} \n{149}{247}{144}{251}{143}{247}90{252} \n \n"},
        {{{"MaxHistoryPassCount", 5}},
         {{"MaxHistoryPassCount", -1}},
         L"{193}{247} \n{152}{247}{178}{251}{143}{247}{177}{252} \n \n"},
        {{{"PasswordRepeatSeqCount", -1}, {"PasswordRepeatSeqCharacterNum", 3}},
         {{"PasswordRepeatSeqCount", 2}},
         L"{193}{247} \n{174}{247}{177}{251}{143}{247}{178}{252} \n    {175}{247}2 \n    {176}{247}3 \n \n"},
        {{{"SuperUserNotAllowLocked", 0}, {"MaxLoginRetryNum", 5}},
         {{"SuperUserNotAllowLocked", -1}},
         L"{194}{247} \n{185}{247} \n    {187}{247}{178}{251}{143}{247}{177}{252} \n"},
        {{{"UserInvalidPolicy", 1}, {"MaxNoLoginDays", 60}},
         {{"UserInvalidPolicy", 0}, {"MaxNoLoginDays", 30}},
         L"{194}{247} \n{188}{247}{177} \n    {190}30{191}{251}{143}{247}{189}60{191}{252} \n"},
        {{{"AutoLockMins", 10}},
         {{"AutoLockMins", -3}},
         L"{194}{247} \n{242} 30003 {243}{251}{143}{247}10 {243}{252} \n"},
    };
    for (auto [before, now, text] : cases) {
        // Replaces the placeholders from the right. Each is five characters long, such as "{196}",
        // and stoi stops at the closing brace, so new placeholders need three digits. The binding
        // is a copy, which lets the text change although the table is const.
        for (std::size_t at; (at = text.rfind(L'{')) != text.npos;) {
            text.replace(at, 5, textOf(static_cast<LogResult>(std::stoi(text.substr(at + 1)))));
        }
        EXPECT_EQ(buildPolicyChangeDesc(policies(now), policies(before)), text);
    }
}

} // namespace
} // namespace Nerbsm::Testing
