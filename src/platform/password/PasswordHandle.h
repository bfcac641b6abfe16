#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/Crypto.h"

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
    /// Whether `stored` is a one-way form of another cost than the configured one, at which `encrypt` hashes.
    static bool needsRehash(std::string_view stored);
    /// False for a text that is no one-way form. The check of a form of a lower cost than that of `formOfNobody` costs
    /// what that costs, so that it takes as long as the check of `formOfNobody`.
    static bool matches(std::string_view password, std::string_view stored);

    /// At most this many hashes run at once, one for each core, so that their memory stays bounded; a hash beyond
    /// them waits for one to end.
    static std::size_t concurrentHashes();
};

/// Hashes made before a caller takes its locks, for the checks and forms that it needs under them, so that nobody
/// waits for a lock while its holder hashes.
///
/// While one lives, on its thread `PasswordHandle::matches` answers from it for a password and a stored form that it
/// has checked, when the stored form is still byte for byte the one checked, salt and cost included; and
/// `PasswordHandle::encrypt` takes a form that it has made of the same password, each form once, while the configured
/// cost is still that form's. Anything else is hashed then, as without it, so a stored form that changed between the
/// two is checked anew. Scopes on one thread nest, the inner one asked first. It wipes what it holds when it ends.
class HashedAside {
public:
    HashedAside();
    ~HashedAside();
    HashedAside(const HashedAside&) = delete;
    HashedAside& operator=(const HashedAside&) = delete;

    /// Checks `password` against `stored` now, as `PasswordHandle::matches` does, and keeps the answer.
    bool check(std::string_view password, std::string_view stored);
    /// Makes a form of `password` now, as `PasswordHandle::encrypt` does, and keeps it. Nothing for a password that
    /// `encrypt` refuses.
    void make(std::string_view password);
    /// Runs `check`, which must change nothing, and keeps the answer of every `PasswordHandle::matches` that it makes,
    /// so that the same check under the locks hashes nothing that is still as it was. Answers whether `check`
    /// returned; what it throws is dropped, since the check under the locks meets it again.
    bool record(const std::function<void()>& check);

    /// The answer kept for the pair on this thread, if any.
    static std::optional<bool> checked(std::string_view password, std::string_view stored);
    /// Takes a kept form of `password` on this thread at the configured cost, if there is one.
    static std::optional<std::string> takeMade(std::string_view password);

private:
    struct Checked {
        Checked(std::string_view plain, std::string_view form, bool match)
            : password(std::string(plain)), stored(form), matched(match)
        {
        }
        Nerb::Secret password;
        std::string stored;
        bool matched;
    };
    struct Made {
        Made(std::string_view plain, std::string made) : password(std::string(plain)), form(std::move(made)) {}
        Nerb::Secret password;
        std::string form;
        bool taken = false;
    };

    std::deque<Checked> m_checked;
    std::deque<Made> m_made;
    HashedAside* m_outer;
};
