#pragma once

// What the operations on NE users share.

#include <string>
#include <string_view>
#include <vector>

#include "idl/Security.h"
#include "platform/crypto/Crypto.h"
#include "platform/password/PasswordHandle.h"

namespace Nerbsm {

class SMAuditObject;

/// A password that a client has encrypted with the server's public key, in the clear until this object dies.
class ReceivedPassword {
public:
    /// Throws BAD_PARAM when it does not decrypt.
    explicit ReceivedPassword(const PasswordString& encrypted);
    ~ReceivedPassword();
    ReceivedPassword(const ReceivedPassword&) = delete;
    ReceivedPassword& operator=(const ReceivedPassword&) = delete;

    const PasswordString& octets() const { return m_plain; }

private:
    PasswordString m_plain;
};

/// An NE user's new password in the form that is kept: itself, or its one-way form when "NEUserAlg" is 1.
class KeptPassword {
public:
    /// Throws BAD_PARAM when the record's password does not decrypt, and SM_MIT_ERROR when it cannot be enciphered.
    KeptPassword(const NEUser& user, const char* caller);

    /// Enciphered, for the database.
    const std::string& stored() const { return m_stored; }
    /// The relation cache's name of the account once it has this password.
    std::wstring cachedName(const NEUser& account) const;

private:
    Nerb::Secret m_kept;
    std::string m_stored;
};

/// Makes into `aside` the one-way forms that `KeptPassword` will make of the users' passwords, so that the caller
/// makes them before it takes its locks. Nothing where the kept form is the password itself.
void keepAside(HashedAside& aside, const NEUserSeq& users);

bool isKnownNEUser(const NEUser& user);
/// The cached names of the accounts that the database takes for this one: those of its name on its NE, of any type.
std::vector<std::wstring> namesakesOf(const NEUser& user);

/// The main text of an audit record about one account.
void auditNEUser(SMAuditObject& audit, std::wstring_view name, std::wstring_view neLabel);
/// For one account the same, with the label that the element manager gives its NE; otherwise a count.
void auditNEUsers(SMAuditObject& audit, const NEUserSeq& users);

} // namespace Nerbsm
