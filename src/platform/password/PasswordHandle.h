#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The one-way form of a password: "<digest>$argon2id$<KiB>$<passes>$<salt>", starting with 64 hexadecimal digits.
class PasswordHandle {
public:
    /// Nothing longer is ever hashed.
    static constexpr std::size_t kLongestPassword = 1024;

    /// Draws a salt of its own and takes its cost from the settings, so the form depends on `password` alone and
    /// outlives a change of name, date or algorithm setting. Throws std::runtime_error on failure and for a password
    /// that is too long.
    static std::string encrypt(std::string_view userName, std::string_view setTime, std::string_view password,
                               short algorithm);

    /// A one-way form that no password has, for checking the password of a user who does not exist as long as that of
    /// one who does. It has the configured cost, or that of the heaviest form heeded, when that is higher. Its digest
    /// is drawn at random. It is made again only when the cost changes, and never stored.
    static std::string formOfNobody();

    /// Makes every check cost at least what the check of `stored` costs, so that after the configured cost was lowered
    /// an unknown name is refused as slowly as a user whose form still has the former cost. `encrypt` heeds each form
    /// that it makes, and the user cache each one that it loads. Ignores a text that is no one-way form.
    static void heedStoredForm(std::string_view stored);
    /// Forgets the forms heeded so far, before the stored forms are read anew.
    static void forgetStoredForms();

    static bool isOneWayForm(std::string_view stored);
    /// Reads the settings of the hash's cost as `encrypt` does, which tells the operator of a value that it cannot use.
    static void checkCost();
    /// Whether `stored` is a one-way form of another cost than the configured one, at which `encrypt` hashes.
    static bool needsRehash(std::string_view stored);
    /// False for a text that is no one-way form. The check of a form of a lower cost than that of `formOfNobody` costs
    /// what that costs, so that it takes as long as the check of `formOfNobody`.
    static bool matches(std::string_view password, std::string_view stored);
};
