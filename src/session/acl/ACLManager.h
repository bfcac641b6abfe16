#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "idl/Security.h"
#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"
#include "session/acl/ACLAddresses.h"

namespace Nerbsm {

enum class ACLResult : std::int32_t {
    Done = 0,
    DatabaseError = 1025,
    Exists = 1131,
    Invalid = 1132,
    Unknown = 1133,
    SuperUserWithoutACL = 1134,
    TooMany = 1280,
};

/// The system ACLs, each known by its text exactly as entered, and the users bound to them: from which addresses
/// each user may log in.
///
/// A change goes to the database first, and a rollback of the caller's transaction takes it back here too. Whoever
/// changes anything holds `ConfigMutex` for writing; readers need no lock.
class ACLManager {
public:
    /// As a user's first ACL: all system ACLs, present and future.
    static constexpr char kAllSystemACLs[] = "sysACL";

    ACLManager();

    /// Replaces what it holds by what the database holds, skipping invalid ACLs.
    ACLResult loadACLInfo();

    /// The record's own id is ignored, here and in `modifySysACL`.
    ACLResult addSysACL(const ACLRecord& record, std::int32_t& newID);
    /// The users bound to the ACL stay bound to it.
    ACLResult modifySysACL(const std::string& oldText, const ACLRecord& record);
    /// Ignores unknown texts. After a database failure it goes on with the other ACLs.
    ACLResult delSysACLs(const Nerbcommon::StringSeq& texts);

    /// Replaces the user's bindings, ignoring unknown texts. A user without any cannot log in.
    ACLResult setUserACLs(std::int32_t userID, const Nerbcommon::StringSeq& texts);
    /// Forgets the bindings of users whose rows have been deleted.
    void clearUserACLs(const std::vector<std::int32_t>& userIDs);

    bool checkLoginIPValid(std::int32_t userID, const std::string& terminal) const;
    bool isACLIPExist(const std::string& text) const;
    /// The users bound to the ACL, by its text or through `kAllSystemACLs`.
    std::set<std::int32_t> getAllUserBindInACL(const std::string& text) const;
    std::optional<std::wstring> getACLDescByIP(const std::string& text) const;
    /// Whether it is an IPv4 address that this host had when the service started.
    bool isInLocalHostIPList(const std::string& address) const;
    /// Whether the user of an existing session may stay at its terminal: remote users anywhere, the super user on this
    /// host, and everybody where the ACLs admit them.
    bool admitsSession(std::int32_t userID, const std::wstring& userName, UserType type,
                       const std::string& terminal) const;

private:
    struct EACLRec {
        ACLAddresses addresses;
        std::wstring description;
    };
    using ACLIDs = std::vector<std::int32_t>;

    static std::vector<std::string> initLocalIPInfo();
    ACLResult analyzeAddSysACL(const ACLRecord& record, EACLRec& analysed) const;
    ACLResult analyzeModifySysACL(const std::string& oldText, const ACLRecord& record, EACLRec& analysed) const;
    ACLResult analyzeDelSysACLs(const Nerbcommon::StringSeq& texts, std::map<std::string, std::int32_t>& doomed) const;
    ACLIDs analyzeSetUserACLs(const Nerbcommon::StringSeq& texts) const;
    void delACLFromCache(const std::map<std::string, std::int32_t>& deleted);

    const std::vector<std::string> m_localAddresses;

    mutable RWLock m_aclMgrMutex;
    std::map<std::int32_t, EACLRec> m_acls;
    std::map<std::string, std::int32_t> m_idsByText;
    std::map<std::int32_t, ACLIDs> m_bindings; ///< By user id.
};

struct ACLManagerSingleton : preinit_Singleton<ACLManager> {};

} // namespace Nerbsm
