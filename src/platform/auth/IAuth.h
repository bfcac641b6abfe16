#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One attribute of a remote user or group.
struct AttrParam {
    std::string name;
    std::string value;
};

namespace AuthAttribute {
// Of a user.
inline constexpr char kDescription[] = "userdesc";
inline constexpr char kFullName[] = "userfullname";
/// All the user's groups, joined by `kGroupSeparator`. Without it he has none.
inline constexpr char kGroups[] = "usergroups";
/// Printable text that names the login in accounting requests. Without it there is no accounting.
inline constexpr char kClass[] = "class";
// Of a group.
inline constexpr char kGroupName[] = "groupname";
inline constexpr char kGroupDescription[] = "desc";

inline constexpr char kGroupSeparator = ':';
} // namespace AuthAttribute

enum class AuthResult {
    Success = 0,
    WrongPassword = 1,
    /// No connection, or no answer in time. This alone lets a login fall back to the local password, so it is never
    /// the result of a refusal or of a server that cannot prove who it is.
    Unreachable = 2,
    UnknownUser = 3,
    BadConfiguration = 5,
    SearchFailed = 6,
    UnknownOrWrong = 7,
};

/// A remote authority that knows users, their passwords and their groups. Any number of threads may call at once.
/// Every call ends within a short time of its own, since logins wait for it.
///
/// What an authority does not offer is refused or, for accounting, ignored.
class IAuth {
public:
    using Attributes = std::vector<AttrParam>;

    /// It refers to the caller's texts.
    struct Credentials {
        std::string_view user;
        std::string_view secret;
        std::string_view clientAddress;
        std::string_view localAddress; ///< under which other machines reach this server; may be empty
    };

    struct Accounting {
        std::string user;
        std::int32_t sessionID = 0;
        std::string authSessionID; ///< the login's `kClass`
        std::string clientAddress;
        bool shuttingDown = false;
    };

    virtual ~IAuth() = default;

    /// By password. The attributes count only on success.
    virtual AuthResult authenticate(const Credentials& credentials, Attributes& attributes) = 0;
    /// By single-sign-on ticket.
    virtual AuthResult authenticateTicket(const Credentials&, Attributes&) { return AuthResult::UnknownOrWrong; }

    virtual void accountingStart(const Accounting&) {}
    virtual void accountingStop(const Accounting&) {}
    virtual void accountingOn(const Accounting&) {}
    virtual void accountingOff(const Accounting&) {}

    /// Succeeds only with every group: the caller offers to delete those that are missing.
    virtual AuthResult searchGroups(std::vector<Attributes>&) { return AuthResult::BadConfiguration; }
};
