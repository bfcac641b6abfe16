// The life of the cache, and its records with their names.

#include "framework/relations/SMRelCacheMgr.h"

#include <charconv>
#include <utility>

#include "framework/OnDemand.h"
#include "framework/UnknownObjects.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

namespace {

constexpr int kGroupLookupModule = 19;

OnDemand<SMRelCacheMgr> theCache;

// Searches by name encipher the name and compare it with the stored keys, so equal names must
// always give equal cipher texts; otherwise no cached NE user would be found.
std::string encipher(const std::wstring& neUser)
{
    return NerbAESCipher::encrypt(narrow(neUser));
}

std::wstring decipher(const std::string& neUser)
{
    return widen(NerbAESCipher::decrypt(neUser));
}

/// From "class:OID:type:name:password", of which only the OID may hold colons.
std::string oidOf(const std::wstring& neUser)
{
    // Cuts three fields off the right, then the class off the left: "NE:1.3:6:t:bob:pw" shrinks to
    // "NE:1.3:6" and gives "1.3:6". A text without a colon comes back whole, because npos + 1 is
    // 0.
    constexpr int kFieldsAfterOID = 3;
    std::wstring_view oid = neUser;
    for (int field = 0; field < kFieldsAfterOID; ++field) {
        oid = oid.substr(0, oid.rfind(L':'));
    }
    return narrow(oid.substr(oid.find(L':') + 1));
}

// Gives a pointer into the map, or null, and unlike operator[] inserts nothing. The pointer is
// good only while the lock is held and the entry stays.
template <class Map>
auto* entryOf(Map& map, const typename Map::key_type& key)
{
    const auto entry = map.find(key);
    return entry == map.end() ? nullptr : &entry->second;
}

template <class Map>
std::int32_t idIn(const Map& ids, const typename Map::key_type& name)
{
    const std::int32_t* id = entryOf(ids, name);
    return id ? *id : 0;
}

// Public getters answer through this, so that no pointer into the maps outlives the lock.
template <class Record>
std::optional<Record> copyOf(const Record* record)
{
    return record ? std::optional(*record) : std::nullopt;
}

bool namesMatchExactly()
{
    return SMGlobalInfo::getUserNameSensitive();
}

} // namespace

SMRelCacheMgr* SMRelCacheMgr::instance()
{
    return theCache.get();
}

std::unique_ptr<SMRelCacheMgr> SMRelCacheMgr::release()
{
    auto cache = theCache.release();
    if (cache) {
        SM_TRACE(Progress, "SMRelCacheMgr::release>>SMRelCacheMgr to be released");
    }
    return cache;
}

SMRelCacheMgr::SMRelCacheMgr()
{
    SM_TRACE(Progress, "SMRelCacheMgr::instance>>SMRelCacheMgr instantiated");
}

SMRelCacheMgr::~SMRelCacheMgr()
{
    SM_TRACE(Warning, "SMRelCacheMgr::~SMRelCacheMgr>>clear cache, user cache entry size is %u",
             m_objects.users.size());
}

SMStatus SMRelCacheMgr::initialize()
{
    SM_TRACE(Progress, "SMRelCacheMgr::initialize>>Initializing SMRelCacheMgr");
    clearStaticInfo();
    clearMOInfo();
    clearMORelationInfo();
    return m_status = SMStatus::Loaded;
}

void SMRelCacheMgr::clearMOInfo()
{
    const WriteGuard guard(m_smRelMutex);
    m_objects = {};
}

void SMRelCacheMgr::clearMORelationInfo()
{
    const WriteGuard guard(m_smRelMutex);
    m_relations = {};
}

// The other cache leaves with the old contents. Its own lock is not taken, so no other thread may
// be using it.
void SMRelCacheMgr::replaceObjects(SMRelCacheMgr& loaded)
{
    {
        const WriteGuard guard(m_smRelMutex);
        std::swap(m_objects, loaded.m_objects);
        std::swap(m_relations, loaded.m_relations);
        std::swap(m_defaultGroups, loaded.m_defaultGroups);
    }
    // The sums come from the names of groups, so they are dropped only after the swap; dropped
    // earlier, a sum of the old groups could be stored again in between. The first lock is already
    // released here, so the two are not held together.
    const std::lock_guard guard(m_checkSumMutex);
    m_checkSums.clear();
    ++m_checkSumDeletions;
}

void SMRelCacheMgr::addUser(const SMUserInfo& user)
{
    PasswordHandle::heedStoredForm(EPassword::getBPassword(user.password));
    // updateUser calls this method while it holds the same lock, so the lock must let a writing
    // thread enter again.
    const WriteGuard guard(m_smRelMutex);
    // The name is indexed only when the record was really added. Otherwise a second record for a
    // cached id could list that id under a name its record does not bear.
    if (m_objects.users.emplace(user.userID, user).second) {
        m_objects.userIDs[foldCase(user.userName)].push_back(user.userID);
    }
}

void SMRelCacheMgr::addGroup(const SMUserGroupInfo& group)
{
    const WriteGuard guard(m_smRelMutex);
    m_objects.groups.emplace(group.groupID, group);
    m_objects.groupIDs.emplace(group.groupName, group.groupID);
}

void SMRelCacheMgr::addNEUser(const std::wstring& name, std::int32_t id)
{
    // Enciphering happens before the lock is taken, which keeps other threads waiting for less
    // time. The OID is cut from the clear name, as the enciphered key cannot be split.
    const std::string key = encipher(name);
    const WriteGuard guard(m_smRelMutex);
    m_objects.neUsers.emplace(id, key);
    m_objects.neUserIDs.emplace(key, id);
    m_objects.neUsersByOID[oidOf(name)].insert(id);
}

void SMRelCacheMgr::updateUser(const std::wstring& oldName, const SMUserInfo& user)
{
    const WriteGuard guard(m_smRelMutex);
    const SMUserInfo* old = findUser(oldName, true);
    if (!old) {
        return;
    }
    // With id and name unchanged, the name index stays valid and the record can be overwritten.
    // This also keeps the user's place among namesakes, which decides who answers to an inexact
    // spelling.
    if (old->userID == user.userID && oldName == user.userName) {
        m_objects.users[user.userID] = user;
        return;
    }
    // Both ids must go, because addUser does not replace a cached record. The pointer to the old
    // record is dead after the first call. Even a change from "Bob" to "bob" takes this path and
    // moves the user to the end of the namesakes.
    forgetUser(old->userID);
    forgetUser(user.userID);
    addUser(user);
}

void SMRelCacheMgr::editUser(std::int32_t userID, const std::function<void(SMUserInfo&)>& edit)
{
    const WriteGuard guard(m_smRelMutex);
    if (SMUserInfo* user = entryOf(m_objects.users, userID)) {
        // The id is the record's key and the name leads to it through the index, so an edit of
        // either would leave the maps in disagreement. A rename goes through updateUser.
        edit(*user);
    }
}

void SMRelCacheMgr::updateUserPwd(std::int32_t userID, const SMUserPwdInfo& password)
{
    const WriteGuard guard(m_smRelMutex);
    if (SMUserInfo* user = entryOf(m_objects.users, userID)) {
        user->password = password.password;
        user->passwordStatus = password.passwordStatus;
        user->passwordChangeDay = password.passwordChangeDay;
        user->lastPwdChangeTime = password.lastPwdChangeTime;
    }
}

void SMRelCacheMgr::updateGroup(const std::wstring& oldName, const SMUserGroupInfo& group)
{
    const WriteGuard guard(m_smRelMutex);
    // The erase doubles as the test that the group is known. When the name has not changed, the
    // entry is simply put back below.
    if (m_objects.groupIDs.erase(oldName) != 0) {
        m_objects.groups[group.groupID] = group;
        m_objects.groupIDs[group.groupName] = group.groupID;
    }
}

void SMRelCacheMgr::modifyUserGroupName(std::int32_t groupID, const std::wstring& newName)
{
    const WriteGuard guard(m_smRelMutex);
    std::optional<SMUserGroupInfo> group = copyOf(entryOf(m_objects.groups, groupID));
    if (!group) {
        SM_TRACE(Failure, "SMRelCacheMgr::modifyUserGroupName: getGroup fail.");
        return;
    }
    // Works on a copy and keeps the old name, because updateGroup needs it to find the index
    // entry. The write lock is held throughout, so no other change can slip in between.
    const std::wstring oldName = std::exchange(group->groupName, newName);
    updateGroup(oldName, *group);
}

void SMRelCacheMgr::updateNEUser(const std::wstring& oldName, const std::wstring& newName)
{
    const std::string oldKey = encipher(oldName);
    const std::string newKey = encipher(newName);
    const WriteGuard guard(m_smRelMutex);
    // The extracted node still carries the id after the old key has left the index; the NE user
    // keeps that id under its new name.
    if (const auto old = m_objects.neUserIDs.extract(oldKey)) {
        m_objects.neUsers[old.mapped()] = newKey;
        m_objects.neUserIDs[newKey] = old.mapped();
        // Erase comes before insert: when both names have the same OID, the reverse order would
        // remove the id from the set it belongs in.
        m_objects.neUsersByOID[oidOf(oldName)].erase(old.mapped());
        m_objects.neUsersByOID[oidOf(newName)].insert(old.mapped());
    }
}

void SMRelCacheMgr::deleteObjects(const std::vector<std::wstring>& names, std::string_view classWord)
{
    // Held for the whole list, so other threads see either all of the objects or none of them
    // removed. Unknown names and class words are passed over.
    const WriteGuard guard(m_smRelMutex);
    for (const std::wstring& name : names) {
        if (classWord == SMClass::kUser) {
            deleteUser(name);
        } else if (classWord == SMClass::kUserGroup) {
            deleteGroup(name);
        } else if (classWord == SMClass::kNEUser) {
            // Relations join users and groups only, so an NE user has none to drop, just its three
            // index entries.
            if (const auto entry = m_objects.neUserIDs.extract(encipher(name))) {
                m_objects.neUsers.erase(entry.mapped());
                m_objects.neUsersByOID[oidOf(name)].erase(entry.mapped());
            }
        }
    }
}

void SMRelCacheMgr::deleteUser(const std::wstring& name)
{
    // The name is matched as the settings say, so when case is ignored "BOB" can delete the user
    // "bob". updateUser, by contrast, insists on the exact spelling.
    const std::int32_t id = getIDByName_i(SMClass::kUser, name);
    dropRelations(SMRelationType::UserToGroup, id);
    dropRelations(SMRelationType::UserToPrivateGroup, id);
    forgetUser(id);
}

void SMRelCacheMgr::deleteGroup(const std::wstring& name)
{
    if (const auto entry = m_objects.groupIDs.extract(name)) {
        dropRelations(SMRelationType::GroupToUser, entry.mapped());
        dropRelations(SMRelationType::PrivateGroupToUser, entry.mapped());
        m_objects.groups.erase(entry.mapped());
    }
}

void SMRelCacheMgr::forgetUser(std::int32_t id)
{
    const auto user = m_objects.users.extract(id);
    if (!user) {
        return;
    }
    // Relies on each cached user being listed under its folded name; the result of the search is
    // used without a test. The extracted node keeps the record alive to supply that name.
    const auto namesakes = m_objects.userIDs.find(foldCase(user.mapped().userName));
    std::erase(namesakes->second, id);
    // An empty list must not stay behind, since findUser takes the front of any list it finds.
    if (namesakes->second.empty()) {
        m_objects.userIDs.erase(namesakes);
    }
}

// Suppose "Bob" with id 3 arrived before "bob" with id 5. Then "bob" gives 5, and "BOB" gives 3,
// the earliest, or null when an exact match is demanded. The pointer is valid only under the
// caller's lock.
const SMUserInfo* SMRelCacheMgr::findUser(const std::wstring& name, bool exactly) const
{
    const auto* namesakes = entryOf(m_objects.userIDs, foldCase(name));
    if (!namesakes) {
        return nullptr;
    }
    // The exact spelling always wins, or of two users who differ only in case one would get the other's rights.
    for (const std::int32_t id : *namesakes) {
        if (const SMUserInfo& user = m_objects.users.at(id); user.userName == name) {
            return &user;
        }
    }
    return exactly ? nullptr : &m_objects.users.at(namesakes->front());
}

std::int32_t SMRelCacheMgr::getIDByName_i(std::string_view classWord, const std::wstring& name) const
{
    if (classWord == SMClass::kUser) {
        const SMUserInfo* user = findUser(name, namesMatchExactly());
        return user ? user->userID : 0;
    }
    if (classWord == SMClass::kUserGroup) {
        return idIn(m_objects.groupIDs, name);
    }
    return classWord == SMClass::kNEUser ? idIn(m_objects.neUserIDs, encipher(name)) : 0;
}

std::wstring SMRelCacheMgr::getNameByID_i(std::string_view classWord, std::int32_t id) const
{
    if (!isValidID(id)) {
        return L"";
    }
    if (classWord == SMClass::kUser) {
        const SMUserInfo* user = entryOf(m_objects.users, id);
        return user ? user->userName : L"";
    }
    if (classWord == SMClass::kUserGroup) {
        const SMUserGroupInfo* group = entryOf(m_objects.groups, id);
        return group ? group->groupName : L"";
    }
    // Another class word ends up as a null pointer, just like an unknown id, so both give an empty
    // name.
    const std::string* neUser = classWord == SMClass::kNEUser ? entryOf(m_objects.neUsers, id) : nullptr;
    return neUser ? decipher(*neUser) : L"";
}

std::int32_t SMRelCacheMgr::getIDByName(std::string_view classWord, const std::wstring& name) const
{
    const ReadGuard guard(m_smRelMutex);
    return getIDByName_i(classWord, name);
}

std::wstring SMRelCacheMgr::getNameByID(std::string_view classWord, std::int32_t id) const
{
    const ReadGuard guard(m_smRelMutex);
    return getNameByID_i(classWord, id);
}

// User 42 becomes ".1.1.1.42". The id is not looked up, so an FDN can be formed for an object that
// is not cached.
std::string SMRelCacheMgr::getFdnByID(std::string_view classWord, std::int32_t id)
{
    constexpr std::pair<std::string_view, const char*> kPrefixes[] = {{SMClass::kUser, ".1.1.1."},
                                                                      {SMClass::kUserGroup, ".2.2.2."},
                                                                      {SMClass::kNEUser, ".3.3.3."},
                                                                      {SMClass::kTerminal, ".4.4.4."}};
    for (const auto& [word, prefix] : kPrefixes) {
        if (word == classWord) {
            return prefix + std::to_string(id);
        }
    }
    return "";
}

std::string SMRelCacheMgr::getFdnByName(std::string_view classWord, const std::wstring& name) const
{
    const std::int32_t id = getIDByName(classWord, name);
    return isValidID(id) ? getFdnByID(classWord, id) : "";
}

std::int32_t SMRelCacheMgr::getIDByFdn(std::string_view fdn)
{
    const std::size_t dot = fdn.rfind('.');
    std::int32_t id = 0;
    // ".1.1.1.42" gives 42, while a text without a dot gives 0. The digit test is needed because
    // from_chars alone would read 42 from "42x". A number too large for 32 bits leaves the id at
    // 0.
    if (dot != fdn.npos && SMGlobalInfo::isDigit(fdn.substr(dot + 1))) {
        std::from_chars(fdn.data() + dot + 1, fdn.data() + fdn.size(), id);
    }
    return id;
}

std::wstring SMRelCacheMgr::getNameByFdn(std::string_view classWord, std::string_view fdn) const
{
    return getNameByID(classWord, getIDByFdn(fdn));
}

bool SMRelCacheMgr::doesObjectExist(const std::wstring& name, std::string_view classWord) const
{
    return isValidID(getIDByName(classWord, name));
}

bool SMRelCacheMgr::doesUserExist(const std::wstring& name) const
{
    const ReadGuard guard(m_smRelMutex);
    const bool found = findUser(name, false) != nullptr;
    if (found) {
        SM_TRACE(Progress, "SMRelCacheMgr::doesUserExit>> find %ls", name);
    }
    return found;
}

std::vector<std::wstring> SMRelCacheMgr::getChildrenByClass(std::string_view classWord) const
{
    const ReadGuard guard(m_smRelMutex);
    if (classWord == SMClass::kUser) {
        return toVector(m_objects.users, [](const auto& entry) { return entry.second.userName; });
    }
    if (classWord == SMClass::kUserGroup) {
        return toVector(m_objects.groups, [](const auto& entry) { return entry.second.groupName; });
    }
    if (classWord == SMClass::kNEUser) {
        // Deciphers the name of every cached NE user under the read lock, so the cost grows with
        // their number.
        return toVector(m_objects.neUsers, [](const auto& entry) { return decipher(entry.second); });
    }
    if (classWord == SMClass::kAll) {
        return {L"SM_ROOT"};
    }
    return {};
}

std::vector<std::wstring> SMRelCacheMgr::getNEUsersOfNE(const std::string& oid) const
{
    const ReadGuard guard(m_smRelMutex);
    const IDSet* ids = entryOf(m_objects.neUsersByOID, oid);
    // Uses the variant that takes no lock, since this method already holds it. An OID without an
    // entry gives an empty list.
    return toVector(ids ? *ids : IDSet(), [this](std::int32_t id) { return getNameByID_i(SMClass::kNEUser, id); });
}

std::optional<SMUserInfo> SMRelCacheMgr::getUserCacheInfo(const std::wstring& name) const
{
    const ReadGuard guard(m_smRelMutex);
    return copyOf(findUser(name, true));
}

std::optional<SMUserInfo> SMRelCacheMgr::getUserCacheInfoForLogin(const std::wstring& name) const
{
    const ReadGuard guard(m_smRelMutex);
    // When case is ignored, the record may spell the name differently from the argument, so the
    // caller should go on with the name in the record.
    return copyOf(findUser(name, namesMatchExactly()));
}

std::optional<SMUserGroupInfo> SMRelCacheMgr::getGroup(const std::wstring& name) const
{
    const ReadGuard guard(m_smRelMutex);
    // An unknown name becomes id 0, which then finds no group as long as none is stored under 0.
    const SMUserGroupInfo* group = entryOf(m_objects.groups, idIn(m_objects.groupIDs, name));
    if (!group) {
        Nerb::TraceClient::write(kGroupLookupModule, Nerb::TraceLevel::Failure,
                                 "SMRelCacheMgr::getGroup>>>find %ls faild", {name});
    }
    return copyOf(group);
}

std::map<std::int32_t, SMUserInfo> SMRelCacheMgr::getAllUsersMap() const
{
    const ReadGuard guard(m_smRelMutex);
    return m_objects.users;
}

std::map<std::int32_t, SMUserGroupInfo> SMRelCacheMgr::getAllGroupsMap() const
{
    const ReadGuard guard(m_smRelMutex);
    return m_objects.groups;
}

UserNameSeq SMRelCacheMgr::getAllUser() const
{
    const ReadGuard guard(m_smRelMutex);
    UserNameSeq users;
    for (const auto& [id, user] : m_objects.users) {
        // Users with an invalid id are left out here, though getAllUsersMap returns them.
        if (isValidID(id)) {
            append(users, UserName{id, user.userName.c_str()});
        }
    }
    return users;
}

std::vector<std::int32_t> SMRelCacheMgr::getAllUserId(const std::wstring& name) const
{
    const ReadGuard guard(m_smRelMutex);
    // An unknown name widens the answer to all users instead of emptying it, so a caller that
    // means one user must first make sure that the user exists.
    if (const std::int32_t id = getIDByName_i(SMClass::kUser, name); isValidID(id)) {
        return {id};
    }
    return toVector(m_objects.users, [](const auto& entry) { return entry.first; });
}

std::wstring SMRelCacheMgr::getUserGroupName(const UserGroupName& group) const
{
    // Only the record's id counts; a name it carries is not compared. An empty result is taken as
    // the sign of an unknown group.
    std::wstring name = getNameByID(SMClass::kUserGroup, group.id);
    if (name.empty()) {
        throwUnknownGroup(group.id, L"");
    }
    return name;
}

} // namespace Nerbsm
