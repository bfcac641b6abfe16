#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "idl/Security.h"

namespace Nerbsm {

/// Accounts on network elements, and the text that names one in the relation cache:
/// "NE class:NE OID:type:user name:password". The password is its octets in decimal, joined by "-", so a whole text
/// must never be logged. Its field may be left out.
class ENEUser {
public:
    /// A text that does not parse gives "UNKNOWN_NE" as class, OID and user name; the empty text gives empty fields.
    static NEUser getNEUserStruct(const std::wstring& text, std::int32_t id);
    /// The text without the password field.
    static std::wstring getNEUserName(const NEUser& user);

    static std::wstring passwordToString(const PasswordString& password);
    static PasswordString stringToPassword(const std::wstring& text);

    /// The configured types, in the settings' order; none when one of them is illegal.
    static std::vector<std::string> getNEUserType();
    /// The display name of each type; none when one of them has no name.
    static std::map<std::string, std::wstring> getNEUserTypeInfo();
    static bool checkUserTypeString(const std::string& type) { return type.find_first_of("@: ") == type.npos; }

    /// Whether an NE may have several accounts, and whether a user may hold several of one NE. Answers 0, or -1 at the
    /// first switch that cannot be read.
    static int getNEUserPolicy(bool& allowMultiNEUserOnNE, bool& allowMultiNEUserToUser);

    /// Two texts name accounts of the same NE.
    struct equal_ne {
        bool operator()(const std::wstring& left, const std::wstring& right) const;
    };

    /// Two texts name accounts of the same NE under different user names.
    struct equal_neuser {
        bool operator()(const std::wstring& left, const std::wstring& right) const;
    };
};

inline NEUser getNEUserStruct(const std::wstring& text)
{
    return ENEUser::getNEUserStruct(text, 0);
}

/// The text with the record's own password. `asStored`: the relation cache's text of that account instead, with the
/// stored password, or the text without a password field when the account is unknown.
std::wstring getNEUserName(const NEUser& user, bool asStored);

/// The relation cache's texts of all accounts on one NE.
std::vector<std::wstring> getNEUserNamesOfNE(const std::string& oid);

} // namespace Nerbsm
