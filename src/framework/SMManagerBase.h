#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/core/SMDBResult.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "idl/Security.h"
#include "runtime/records/AccessRecords.h"

namespace Nerbsm {

struct CallerToken;
class Session;
class SMDBAccessManager;
class SMDBAccessRelationManager;
class SMDBSOManager;
class SMDBStaticTypeManager;
class SMDBStaticTypeViewManager;
class SMDBTransactionManager;

/// The reason that SM_INVALID_TOKEN carries.
enum class InvalidTokenReason {
    KickedOut = 0,
    SingleUserMode = 1,
    Asleep = 2,
    Unknown = 3, ///< Empty, forged or without a session.
    UserDisabled = 4,
    UserDeleted = 5,
    SingleSession = 6,
    TooManySessions = 7,
    OutsideLoginDuration = 9,
};

[[noreturn]] void throwInvalidToken(InvalidTokenReason reason = InvalidTokenReason::Unknown);

/// What a user must be told about the password, and how soon it expires.
struct PasswordExpiry {
    enum class State : std::int16_t { Valid = 0, MustChange = 1, Expired = 2, Fixed = 3, FixedAndExpired = 4 };

    /// As `days`: too far off for a warning.
    static constexpr int kFarOff = 1000;

    State state = State::Valid;
    /// Rounded up while the password is valid, negative once it has expired.
    int days = kFarOff;
};

/// The first steps of every manager's operations: who is calling, what they may do, and which objects they mean.
///
/// An operation starts with `checkSMToken`; the other checks believe what the token says. No check takes
/// `AccessMutex` or `ConfigMutex`, so each may run under either or under none.
class SMManagerBase {
public:
    SMManagerBase();
    virtual ~SMManagerBase() = default;

    /// Forgets the relation cache, at shut-down.
    static void cleanup();

    /// Milliseconds since 1970-01-01 UTC.
    std::int64_t getBackendCurrentData() const;

    // The caller.

    /// Passes a service token and the token of a live session. Throws SM_INVALID_TOKEN or SM_USER_LOCKED.
    static void checkSMToken(const SecurityToken& token);
    /// The same for a token read at the operation's door.
    static void checkSMToken(const CallerToken& caller);
    /// A copy of the token's session. Throws SM_INVALID_TOKEN when there is none.
    static Session getSessionByToken(const SecurityToken& token);
    /// Checks the token as `checkSMToken` does.
    static std::int32_t getSessionIDByToken(const SecurityToken& token);
    /// The same, and throws SM_INVALID_TOKEN also for a token without a session number.
    static std::int32_t requireSessionID(const SecurityToken& token);
    /// True for a service token too.
    static bool isSuperUser(const SecurityToken& token);
    /// The super user, a service or a member of an SM-manager group.
    static bool checkSMSuperAccess(const SecurityToken& token);
    static bool isMyself(const SecurityToken& token, std::wstring_view userName);

    // The right to an operation. Outside restricted mode the super user, SM managers and services have every right.

    /// Throws SM_EXCEED_RIGHT unless the caller holds the access that guards the operation.
    static void checkSMAccess(const SecurityToken& token, std::wstring_view operation);
    static bool returnSMAccess(const SecurityToken& token, std::wstring_view operation);
    static void checkSMAccessByAccessID(const SecurityToken& token, const std::wstring& accessID);
    /// Throws SM_EXCEED_RIGHT unless the caller is in an SM-manager or SSA group.
    static void checkUserIsSecurityOrSSAGroup(const SecurityToken& token);

    // The right to manage objects, which only the caller's SSA groups can give. Each check throws SM_EXCEED_RIGHT.

    static void checkSMManageAccess(const SecurityToken& token, SM_MO_TYPE kind, std::int32_t id);
    static void checkSMManageAccess(const SecurityToken& token, SM_MO_TYPE kind, const std::vector<std::int32_t>& ids);
    /// This form alone lets everybody through for the device set of the whole domain.
    static void checkSMManageAccess(const SecurityToken& token, SM_MO_TYPE kind, const std::set<std::int32_t>& ids);
    /// Throws SM_UNKNOWN_SECURITY_OBJECT for an unknown object, whoever asks.
    static void checkSMManageAccess(const SecurityToken& token, const std::string& oid);
    static void checkSMManageAccess(const SecurityToken& token, const std::vector<std::string>& oids);
    /// Application objects always pass. An unknown object throws SM_UNKNOWN_SECURITY_OBJECT, unless the caller
    /// has every right.
    static void checkSMManageAccess(const SecurityToken& token, const AccessRecordSeq& records);
    /// Tests the objects of the sub-resources, unless the caller has super access. An unknown one is refused.
    static void checkSMManageAccess(const SecurityToken& token, const CopySubResAccInfoSeq& rights);
    /// Removes the ids that the caller may not manage; the others keep their order.
    static void filterSMManageAccess(const SecurityToken& token, SM_MO_TYPE kind, std::vector<std::int32_t>& ids);

    // Grants.

    /// Whether the group holds the access on an existing managed object.
    static bool checkUserGroupAccess(std::int32_t groupID, const std::string& oid, const std::wstring& className,
                                     const std::wstring& accessName);
    /// Appends the rows that let each of the groups manage each of the objects.
    static void getEffectMOAcc(const std::set<std::int32_t>& objectIDs, SM_MO_TYPE kind,
                               const std::vector<std::int32_t>& groupIDs, std::vector<DBContentOfAccess>& rows);
    /// Applies a group's revocations and then its new grants in the caller's transaction, skipping those that name
    /// no access. The caller holds both process-wide locks for writing. Throws SM_DB_ERROR and
    /// SM_UNKNOWN_SECURITY_OBJECT.
    static void local_grantAccess(std::int16_t transID, std::int32_t groupID, const AuthInfoSeq& changes);

    // Users, groups and NE users, by `SMClass`. An unknown one throws SM_UNKNOWN_USER, SM_UNKNOWN_GROUP or
    // SM_UNKNOWN_NEUSER.

    static std::string getSMObjectFDN(std::string_view className, const std::wstring& name);
    static std::int32_t getSMObjectID(std::string_view className, const std::wstring& name);
    static std::wstring getSMObjectName(std::string_view className, std::int32_t id);
    static std::wstring getSMObjectName(std::string_view className, std::string_view fdn);
    /// Completes a user given by id or, when `id` is 0, by name: sets `name` from the id, and answers the id.
    static std::int32_t getUserNameByID(std::int32_t id, std::wstring& name);

    /// True when the user, or every member of the group, has no session.
    static bool isUserIdle(const std::wstring& userName);
    static bool isUserGroupIdle(const std::wstring& groupName);

    /// Creates a cached user's private group, in the database and the cache. Answers its id; nothing when the
    /// database fails.
    static std::optional<std::int32_t> assignPrivateGroup(const std::wstring& groupName, std::int32_t userID);
    /// Fills the account from the record alone.
    static void copyStoredAttributes(UserAccount& account, const SMUserInfo& user);
    /// Fills the account from the record, the policies and the session table. Throws SM_MIT_ERROR.
    static void getUserMoreInfo(UserAccount& account, const SMUserInfo& user);
    /// The same without the session table: `isOnline` and `isLocked` are left alone.
    static void getUserStoredInfo(UserAccount& account, const SMUserInfo& user);
    static PasswordExpiry GetUsePwdInfo(const SMUserInfo& user);

    /// Throws SM_DB_ERROR, with the result's text, unless it is a success.
    static void handleSMDBResult(const SMDBResult& result);

    static SMRelCacheMgr* getSMCacheMgr() { return _smCacheMgr; }

protected:
    static SMDBTransactionManager* getDBTransactionMgr();
    static SMDBStaticTypeManager* getDBStaticMgr();
    static SMDBStaticTypeViewManager* getDBStaticViewMgr();
    static SMDBAccessManager* getDBAccessMgr();
    static SMDBSOManager* getDBSOMgr();
    static SMDBAccessRelationManager* getDBSAMgr();

private:
    /// Such a caller skips the named check, unless the system is restricted.
    static bool isExempt(bool super, const char* check);

    static std::atomic<SMRelCacheMgr*> _smCacheMgr;
};

} // namespace Nerbsm
