#pragma once

// A password between the form in which a client sends it and the form in which it is stored.

#include <algorithm>
#include <cstdint>
#include <string>

#include "db/engine/UserRecords.h"
#include "idl/Security.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"

namespace Nerbsm {

/// Costs what `checkPassword` costs for a user whose password was stored now, and matches nothing: an unknown name is
/// refused after the work of a wrong password, so that the time of the refusal does not tell which names exist.
void checkPasswordOfNobody(const PasswordString& presented);

/// Whether the presented password is the user's. A user without a stored password has none, and is told apart from
/// others no sooner: his check costs what `checkPasswordOfNobody` costs.
bool checkPassword(const PasswordString& presented, const SMUserInfo& user);

/// Hashes into `aside` now what `checkPassword(presented, *user)` will hash, or `checkPasswordOfNobody(presented)` for
/// a null `user`, and answers whether it matched a one-way form. Nothing for a password that does not decrypt, nor for
/// a stored form in transfer form, whose check costs no hash.
bool checkAside(HashedAside& aside, const PasswordString& presented, const SMUserInfo* user);

/// Makes into `aside` now the form that `convertPWDAlg` will store for `password`, in transfer form.
void storeAside(HashedAside& aside, const IdlBinary& password);

/// Whether the user's stored password is a one-way form of another cost than the configured one. Never in the agent
/// mode, which stores passwords in their transfer form.
bool needsRehash(const SMUserInfo& user);

inline IdlBinary getIPassword(const PasswordString& password)
{
    return EPassword::getIPassword(password);
}

inline IdlBinary getIPasswordEx(const PasswordString& password)
{
    return EPassword::getIPasswordEx(password);
}

/// Overwrites the octets of a plain password with "*".
inline void maskPasswordString(PasswordString& plain)
{
    std::fill_n(static_cast<volatile CORBA::Octet*>(plain.get_buffer()), plain.length(), '*');
}

/// Gives the form to store, and the time at which it was made. That form is one-way, except in agent mode, where it is
/// the transfer form itself. Throws `CORBA::UNKNOWN` for input that does not decrypt to a password.
void convertPWDAlg(const std::wstring& userName, const IdlBinary& password, std::int32_t& setTime, IdlBinary& stored);

} // namespace Nerbsm
