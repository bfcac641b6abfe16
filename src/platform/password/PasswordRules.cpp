#include "platform/password/PasswordRules.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "platform/crypto/Crypto.h"
#include "platform/os/Utf8.h"

namespace smPWDAPI {

namespace {

using Text = std::wstring_view;
using WideSecret = Nerb::BasicSecret<std::wstring>;

constexpr int kOff = -1;
constexpr std::size_t kSameCharacterRun = 3;
constexpr std::size_t kOrderedRun = 4;

bool isDigit(wchar_t c)
{
    return c >= '0' && c <= '9';
}

bool isUpper(wchar_t c)
{
    return c >= 'A' && c <= 'Z';
}

bool isLower(wchar_t c)
{
    return c >= 'a' && c <= 'z';
}

bool isLetter(wchar_t c)
{
    return isUpper(c) || isLower(c);
}

bool isSpecial(wchar_t c)
{
    return !isLetter(c) && !isDigit(c);
}

bool isRestricted(wchar_t c)
{
    return c <= ' ' || c > '~' || Text(L"\"'`\\").find(c) != Text::npos;
}

struct CharacterClass {
    const char* policy;
    bool (*holds)(wchar_t);
    PwdPolicyCheckResult tooFew;
    PwdPolicyCheckResult forbidden;
};

constexpr CharacterClass kClasses[] = {
    {"MinNumberNum", isDigit, PWD_POLICY_NUMBERIC_NOT_ENOUGH, PWD_POLICY_NUMBERIC_NOT_ALLOWD},
    {"MinAlphabetNum", isLetter, PWD_POLICY_ALPHABET_NOT_ENOUGH, PWD_POLICY_ALPHABET_NOT_ALLOWD},
    {"MinUppercaseNum", isUpper, PWD_POLICY_UPPER_ALPHABET_NOT_ENOUGH, PWD_POLICY_UPPER_ALPHABET_NOT_ALLOWD},
    {"MinLowercaseNum", isLower, PWD_POLICY_LOWER_ALPHABET_NOT_ENOUGH, PWD_POLICY_LOWER_ALPHABET_NOT_ALLOWD},
    {"MinSpecCharNum", isSpecial, PWD_POLICY_SPECIFIC_CHAR_NOT_ENOUGH, PWD_POLICY_SPECIFIC_CHAR_NOT_ALLOWD},
};

bool anyPiece(Text text, std::size_t length, const auto& test)
{
    for (std::size_t at = 0; at + length <= text.size(); ++at) {
        if (test(text.substr(at, length))) {
            return true;
        }
    }
    return false;
}

/// Each character is `step` above the one before.
bool climbs(Text piece, int step)
{
    return std::ranges::adjacent_find(piece, [step](wchar_t a, wchar_t b) { return b - a != step; }) == piece.end();
}

int occurrences(Text text, Text piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != Text::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

int editDistance(Text from, Text to)
{
    std::vector<int> row(to.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (const wchar_t c : from) {
        int diagonal = row[0]++;
        for (std::size_t at = 1; at < row.size(); ++at) {
            const int best = std::min({row[at] + 1, row[at - 1] + 1, diagonal + (c != to[at - 1])});
            diagonal = std::exchange(row[at], best);
        }
    }
    return row.back();
}

PwdPolicyCheckResult checkLength(Text password, bool isSuperUser, const PwdPolicies& policies)
{
    const int shortest = valueOf(policies, isSuperUser ? "SuperUserMinPwdLength" : "MinPwdLength");
    if (std::ssize(password) < std::max(shortest, 1)) {
        return isSuperUser ? PWD_POLICY_SUPER_USER_PWD_TOO_SHORT : PWD_POLICY_NORMAL_USER_PWD_TOO_SHORT;
    }
    const int longest = valueOf(policies, "MaxPwdLength", std::numeric_limits<int>::max());
    return std::ssize(password) > longest ? PWD_POLICY_PWD_TOO_LONG : PWD_POLICY_SUCCESS;
}

PwdPolicyCheckResult checkCharacters(Text password, const PwdPolicies& policies)
{
    for (const CharacterClass& kind : kClasses) {
        const int demanded = valueOf(policies, kind.policy);
        const auto count = std::ranges::count_if(password, kind.holds);
        if (demanded == kOff && count > 0) {
            return kind.forbidden;
        }
        if (count < demanded) {
            return kind.tooFew;
        }
    }
    if (isOn(policies, "NotAllowRestrictedChar") && std::ranges::any_of(password, isRestricted)) {
        return PWD_POLICY_PWD_RESTRICTED_CHAR;
    }
    return PWD_POLICY_SUCCESS;
}

PwdPolicyCheckResult checkLikeness(Text foldedPassword, const std::wstring& foldedName, const PwdPolicies& policies)
{
    if (foldedName.empty()) {
        return PWD_POLICY_SUCCESS;
    }
    const auto inPassword = [foldedPassword](Text piece) { return foldedPassword.find(piece) != Text::npos; };
    const int shared = valueOf(policies, "MaxSameSubstringLenWithName", kOff);
    if (shared >= 0 && anyPiece(foldedName, shared == 0 ? foldedName.size() : shared + 1, inPassword)) {
        return PWD_POLICY_PWD_SIMILAR_WITH_NAME;
    }
    if (isOn(policies, "EnPwdRevUName") && inPassword(std::wstring(foldedName.rbegin(), foldedName.rend()))) {
        return PWD_POLICY_PWD_USERNAME_REV;
    }
    return PWD_POLICY_SUCCESS;
}

PwdPolicyCheckResult checkPatterns(Text password, Text foldedPassword, const PwdPolicies& policies)
{
    if (isOn(policies, "NotAllowConsecSameCharCnt") &&
        anyPiece(password, kSameCharacterRun, [](Text piece) { return climbs(piece, 0); })) {
        return PWD_POLICY_PWD_CONSECUTIVE_SAME_CHAR;
    }
    const auto isOrdered = [](Text piece) {
        return std::ranges::none_of(piece, isSpecial) && (climbs(piece, 1) || climbs(piece, -1));
    };
    if (isOn(policies, "Complex") && anyPiece(foldedPassword, kOrderedRun, isOrdered)) {
        return PWD_POLICY_PWD_ORDER_ERROR;
    }
    const int allowed = valueOf(policies, "PasswordRepeatSeqCount");
    const int length = valueOf(policies, "PasswordRepeatSeqCharacterNum");
    if (allowed > 0 && length > 0 &&
        anyPiece(password, length, [&](Text piece) { return occurrences(password, piece) > allowed; })) {
        return PWD_POLICY_PWD_REPEATSEQ_COUNT;
    }
    return PWD_POLICY_SUCCESS;
}

} // namespace

int valueOf(const PwdPolicies& policies, const char* name, int missing)
{
    const auto policy = policies.find(name);
    return policy == policies.end() ? missing : policy->second;
}

bool isOn(const PwdPolicies& policies, const char* name)
{
    return valueOf(policies, name, kOff) == 0;
}

PwdPolicyCheckResult checkPwdComponent(const std::string& password, const std::string& userName, bool isSuperUser,
                                       const PwdPolicies& policies)
{
    const WideSecret exact(Nerb::widen(password));
    const WideSecret lower(folded(exact.text));
    for (const PwdPolicyCheckResult verdict :
         {checkLength(exact.text, isSuperUser, policies), checkCharacters(exact.text, policies),
          checkLikeness(lower.text, folded(Nerb::widen(userName)), policies),
          checkPatterns(exact.text, lower.text, policies)}) {
        if (verdict != PWD_POLICY_SUCCESS) {
            return verdict;
        }
    }
    return PWD_POLICY_SUCCESS;
}

PwdPolicyCheckResult checkPwdDifference(const std::string& password, const std::string& oldPassword,
                                        const PwdPolicies& policies)
{
    const int edits = editDistance(WideSecret(Nerb::widen(oldPassword)).text, WideSecret(Nerb::widen(password)).text);
    return edits < valueOf(policies, "MinNewOldPwdDiffNum") ? PWD_POLICY_NEW_OLD_PWD_DIFF_NUM : PWD_POLICY_SUCCESS;
}

} // namespace smPWDAPI
