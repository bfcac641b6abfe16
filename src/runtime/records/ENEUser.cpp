/*
 * Parses and builds the texts that name accounts on network elements, and reads the settings on
 * account types and policy. Parsing and both comparisons go through one splitter that delivers a
 * fixed number of fields, so the rest of the code can index them without checks. The lookup of a
 * stored account works on the raw text instead and cuts off its last field. Traces show at most
 * the text without that field, which may be the password.
 */
#include "runtime/records/ENEUser.h"

#include "framework/relations/SMRelCacheMgr.h"
#include "platform/config/Setting.h"
#include "platform/config/SettingRules.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/settings/SMXMLParser.h"

namespace Nerbsm {
namespace {

// The order is that of the text. Password doubles as the number of fields in a text without a
// password, 4, and FieldCount as the full number, 5.
enum Field { ClassName, OID, Type, Name, Password, FieldCount };

constexpr wchar_t kSeparator = L':';
constexpr char kOctetSeparator = '-';
constexpr wchar_t kUnknown[] = L"UNKNOWN_NE";

std::wstring_view withoutLastField(std::wstring_view text)
{
    // C:1:t:bob:49 gives C:1:t:bob. Without a separator the result is empty, so a lone piece is
    // never passed on.
    const std::size_t last = text.rfind(kSeparator);
    return text.substr(0, last == text.npos ? 0 : last);
}

/// Always every field, empty where the text has none.
std::vector<std::wstring> fieldsOf(const std::wstring& text)
{
    std::vector<std::wstring> fields = splitByCharW(text, kSeparator);
    // The split leaves out an empty last field, which only the password may be.
    if (text.ends_with(kSeparator) && fields.size() >= Password) {
        // C:1:t:bob: splits into four pieces and gets its empty password back here; C:1:t: has
        // only three and stays unparsable.
        fields.emplace_back();
    }
    if (fields.size() > FieldCount) { // only an OID can hold the separator
        // The last three pieces are type, name and password; what lies between them and the second
        // piece belongs to the OID. C:a:b:t:bob:49 has six pieces, so the third is joined on,
        // giving the OID a:b, and then erased.
        const auto rest = fields.begin() + Type;
        const auto tail = fields.end() - (FieldCount - Type);
        for (auto piece = rest; piece != tail; ++piece) {
            fields[OID] += kSeparator + *piece;
        }
        fields.erase(rest, tail);
    }
    if (text.empty()) {
        SM_TRACE(Warning, "ENEUser::getNEUserStruct>>Empty ne user name");
    } else if (fields.size() == Password || fields.size() == FieldCount) {
        SM_TRACE(Progress, "ENEUser::getNEUserStruct>>user:%ls", fields[Name]);
    } else {
        SM_TRACE(Progress, "ENEUser::getNEUserStruct>>unknown user:%ls", withoutLastField(text));
        fields = {kUnknown, kUnknown, L"", kUnknown};
    }
    // Adds the empty password where the text had none, so indexing up to Password is valid for
    // callers.
    fields.resize(FieldCount);
    return fields;
}

bool isSameNE(const std::vector<std::wstring>& left, const std::vector<std::wstring>& right)
{
    // Type, name and password do not count. Two unparsable texts compare as the same NE, since
    // both carry the placeholder.
    return left[ClassName] == right[ClassName] && left[OID] == right[OID];
}

bool readSwitch(const char* name, bool& on)
{
    std::string value;
    if (Setting::instance()->getParamValue(std::string("/nerb/security/neuser/policy/") + name, value) != 0) {
        return false;
    }
    // Only the exact text YES switches on; a failed read above leaves the caller's flag untouched.
    on = Nerb::usedValue(Nerb::settingRule(std::string("/nerb/security/neuser/policy/") + name), value) == "YES";
    return true;
}

} // namespace

NEUser ENEUser::getNEUserStruct(const std::wstring& text, std::int32_t id)
{
    const auto fields = fieldsOf(text);
    NEUser user{};
    user.id = id;
    user.ne.classType = SO_MO;
    user.ne.className = fields[ClassName].c_str();
    user.ne.oid = narrow(fields[OID]).c_str();
    user.type = narrow(fields[Type]).c_str();
    user.name = fields[Name].c_str();
    user.password = stringToPassword(fields[Password]);
    return user;
}

std::wstring ENEUser::getNEUserName(const NEUser& user)
{
    return std::wstring(user.ne.className) + kSeparator + widen(user.ne.oid.in()) + kSeparator + widen(user.type.in()) +
           kSeparator + user.name.in();
}

std::wstring ENEUser::passwordToString(const PasswordString& password)
{
    // The octets 49 and 50 give 49-50.
    return widen(joinStrings(toVector(password, [](int octet) { return std::to_string(octet); }), kOctetSeparator));
}

PasswordString ENEUser::stringToPassword(const std::wstring& text)
{
    // The cast keeps the low eight bits, so a piece of 300 would become 44.
    return toSequence<PasswordString>(splitByChar(narrow(text), kOctetSeparator),
                                      [](const std::string& piece) { return static_cast<CORBA::Octet>(toInt(piece)); });
}

std::vector<std::string> ENEUser::getNEUserType()
{
    std::map<std::string, std::string> settings;
    Setting::instance()->getGroupParams("/nerb/security/neuser/neusertype", settings);

    std::vector<std::string> types;
    for (const auto& [key, type] : settings) {
        // The separate test for empty is needed, because checkUserTypeString accepts an empty
        // text.
        if (type.empty() || !checkUserTypeString(type)) {
            SM_TRACE(Failure, "ENEUser::getNEUserType>>%s Illegal NE User Type setting :%s", key, type);
            return {};
        }
        types.push_back(type);
    }
    return types;
}

std::map<std::string, std::wstring> ENEUser::getNEUserTypeInfo()
{
    std::map<std::string, std::wstring> names;
    for (const std::string& type : getNEUserType()) {
        const auto name = SMXMLParser::sgetMsg("/SM/neusertype", type);
        if (!name) {
            SM_TRACE(Failure, "ENEUser::getNEUserTypeInfo>>>%s failure to get local info of ne user type", type);
            return {};
        }
        if (name->empty()) {
            SM_TRACE(Failure, "ENEUser::getNEUserTypeInfo>>>%s empty locale info of ne user type %s : local: %ls", "",
                     type, *name);
            return {};
        }
        names.emplace(type, *name);
    }
    return names;
}

int ENEUser::getNEUserPolicy(bool& allowMultiNEUserOnNE, bool& allowMultiNEUserToUser)
{
    // The second switch is not read when the first fails. When only the second fails, the first
    // flag has already been set.
    const bool read = readSwitch("AllowMultiNEUserOnNE", allowMultiNEUserOnNE) &&
                      readSwitch("AllowMultiNEUserToUser", allowMultiNEUserToUser);
    return read ? 0 : -1;
}

bool ENEUser::equal_ne::operator()(const std::wstring& left, const std::wstring& right) const
{
    return isSameNE(fieldsOf(left), fieldsOf(right));
}

bool ENEUser::equal_neuser::operator()(const std::wstring& left, const std::wstring& right) const
{
    const auto first = fieldsOf(left);
    const auto second = fieldsOf(right);
    // False for two identical texts, so this is no equivalence and cannot serve as the equality of
    // a hash container.
    return isSameNE(first, second) && first[Name] != second[Name];
}

std::wstring getNEUserName(const NEUser& user, bool asStored)
{
    const std::wstring account = ENEUser::getNEUserName(user);
    if (!asStored) {
        return account + kSeparator + ENEUser::passwordToString(user.password);
    }
    for (const std::wstring& stored : getNEUserNamesOfNE(user.ne.oid.in())) {
        // Comparing without the last field finds the account whatever its password. Encoded
        // passwords hold no colon, so the cut falls in the right place even if the OID contains
        // some.
        if (withoutLastField(stored) == account) {
            return stored;
        }
    }
    return account;
}

std::vector<std::wstring> getNEUserNamesOfNE(const std::string& oid)
{
    return SMRelCacheMgr::instance()->getNEUsersOfNE(oid);
}

} // namespace Nerbsm
