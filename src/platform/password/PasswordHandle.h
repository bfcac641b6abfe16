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

    /// A one-way form of the configured cost that no password has, for checking the password of a user who does not
    /// exist as long as that of one who does. Its digest is drawn at random. It is made again only when the cost
    /// changes, and never stored.
    static std::string formOfNobody();

    static bool isOneWayForm(std::string_view stored);
    /// Whether `stored` is a one-way form of another cost than the configured one, at which `encrypt` hashes.
    static bool needsRehash(std::string_view stored);
    /// False for a text that is no one-way form. The check of a form of a lower cost than the configured one costs what
    /// the configured cost costs, so that it takes as long as the check of `formOfNobody`.
    static bool matches(std::string_view password, std::string_view stored);
};
