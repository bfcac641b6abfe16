/*
 * Keeps the system's ACLs and the users' bindings to them in memory beside the database, and
 * decides from them whether a login address is admitted. Under m_aclMgrMutex, m_acls holds the
 * ACLs by id, m_idsByText finds an id by the ACL's exact text, and m_bindings lists the ids bound
 * to each user. Adding, modifying, deleting and binding first go through an analyze method, then
 * write to the database with its read lock released, and touch the maps only for what the database
 * accepted. loadACLInfo replaces all three maps from the database.
 */
#include "session/acl/ACLManager.h"

#include <ace/INET_Addr.h>
#include <ace/Sock_Connect.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <ranges>
#include <span>

#include "db/core/CacheEdit.h"
#include "db/engine/SMDBEngine.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

namespace {

// The marker for all ACLs counts only in first place. loadACLInfo and analyzeSetUserACLs both keep
// to this, and ids that follow the marker make no difference.
bool isBoundToAll(const std::vector<std::int32_t>& aclIDs)
{
    return !aclIDs.empty() && aclIDs.front() == SMDBEngine::kAllACLs;
}

} // namespace

// The host's addresses are read at construction, so isInLocalHostIPList does not see one that the
// host gains later.
ACLManager::ACLManager() : m_localAddresses(initLocalIPInfo()) {}

std::vector<std::string> ACLManager::initLocalIPInfo()
{
    std::size_t count = 0;
    ACE_INET_Addr* interfaces = nullptr;
    const int result = ACE::get_ip_interfaces(count, interfaces);
    // ACE allocates the array with new[] and leaves it to the caller to free. Taking ownership
    // before the check releases it on the error path too.
    const std::unique_ptr<ACE_INET_Addr[]> owner(interfaces);
    if (result != 0 || !interfaces) {
        SM_TRACE(Failure,
                 "ACLManager::initLocalIPInfo>>call ACE::get_ip_interfaces error! return value is %d, errno is %d.",
                 result, errno);
        return {};
    }
    std::vector<std::string> addresses;
    for (const ACE_INET_Addr& address : std::span(interfaces, count)) {
        // IPv6 interfaces are skipped, so a buffer of INET_ADDRSTRLEN holds any text written here.
        if (char text[INET_ADDRSTRLEN]; address.get_type() == AF_INET && address.get_host_addr(text, sizeof text)) {
            addresses.emplace_back(text);
            SM_TRACE(Progress, "getLocalIPInfo::local ip %d = %s", addresses.size(), addresses.back());
        }
    }
    return addresses;
}

ACLResult ACLManager::loadACLInfo()
{
    ACLRecordSeq rows;
    if (SMDBEngine::getSysACLs(rows) != STATUS_OK) {
        SM_TRACE(Failure, "ACLManager::loadACLInfo>>Database err while get system ACLs");
        return ACLResult::DatabaseError;
    }
    std::vector<SMRelationMap> pairs;
    if (SMDBEngine::getAllUserACLRels(pairs) != STATUS_OK) {
        SM_TRACE(Failure, "ACLManager::loadACLInfo>>Database err while get User ACL ID Relations");
        return ACLResult::DatabaseError;
    }

    // The new maps are built in locals without the lock, so a database error above leaves the old
    // cache in use and readers wait only for the final exchange.
    decltype(m_acls) acls;
    decltype(m_idsByText) idsByText;
    for (const ACLRecord& row : rows) {
        // A row that cannot be parsed enters neither map, and the loop over the bindings then
        // drops its id as well.
        if (const auto addresses = ACLAddresses::analyseACLIP(row.ip.in(), row.type)) {
            acls[row.id] = {*addresses, row.description.in()};
            idsByText.emplace(row.ip.in(), row.id);
        } else {
            SM_TRACE(Warning, "ACLManager::loadACLInfo>>Invalid ACL in database, ACL IP: %s", row.ip);
        }
    }
    decltype(m_bindings) bindings;
    for (const auto& [userID, aclID] : pairs) {
        ACLIDs& bound = bindings[userID];
        // Keeps the marker for all ACLs only when it comes first, and any other id only if its ACL
        // was loaded. A user with the pairs 3 and then the marker stays bound to 3 alone. One
        // whose ids are all dropped keeps an empty list, which checkLoginIPValid refuses.
        if (aclID == SMDBEngine::kAllACLs ? bound.empty() : acls.contains(aclID)) {
            bound.push_back(aclID);
        }
    }

    // All three maps change within one edit, because ids in one are looked up in another.
    CacheEdit edit(m_aclMgrMutex);
    edit.assign(m_acls, std::move(acls));
    edit.assign(m_idsByText, std::move(idsByText));
    edit.assign(m_bindings, std::move(bindings));
    return ACLResult::Done;
}

ACLResult ACLManager::addSysACL(const ACLRecord& record, std::int32_t& newID)
{
    EACLRec analysed;
    if (const ACLResult result = analyzeAddSysACL(record, analysed); result != ACLResult::Done) {
        SM_TRACE(Failure, "ACLManager::addSysACL>>analyzeAddSysACL return fail!");
        return result;
    }
    const std::string text = record.ip.in();
    // The database assigns newID, which then becomes the key in m_acls and the value in
    // m_idsByText.
    if (SMDBEngine::addSysACL(record.type, text, analysed.description, newID) != STATUS_OK) {
        SM_TRACE(Failure, "ACLManager::addSysACL>>Database err!");
        return ACLResult::DatabaseError;
    }
    CacheEdit edit(m_aclMgrMutex);
    edit.remember(m_acls, newID);
    edit.remember(m_idsByText, text);
    m_acls[newID] = std::move(analysed);
    m_idsByText[text] = newID;
    return ACLResult::Done;
}

ACLResult ACLManager::analyzeAddSysACL(const ACLRecord& record, EACLRec& analysed) const
{
    const ReadGuard guard(m_aclMgrMutex);
    if (m_idsByText.contains(record.ip.in())) {
        SM_TRACE(Failure, "ACLManager::analyzeAddSysACL>>New ACL IP already exists: %s", record.ip);
        return ACLResult::Exists;
    }
    const auto addresses = ACLAddresses::analyseACLIP(record.ip.in(), record.type);
    if (!addresses) {
        SM_TRACE(Failure, "ACLManager::analyzeAddSysACL>>New ACL IP is invalid: %s", record.ip);
        return ACLResult::Invalid;
    }
    // With a limit of 100, the hundredth ACL is accepted and the next refused. Rows that
    // loadACLInfo skipped are not counted.
    if (std::ssize(m_acls) >= SMGlobalInfo::getMaxSysCrlNum()) {
        SM_TRACE(Failure, "ACLManager::analyzeAddSysACL>>ACL count exceeed max count,can not add ACL: %s", record.ip);
        return ACLResult::TooMany;
    }
    analysed = {*addresses, record.description.in()};
    return ACLResult::Done;
}

ACLResult ACLManager::modifySysACL(const std::string& oldText, const ACLRecord& record)
{
    EACLRec analysed;
    if (const ACLResult result = analyzeModifySysACL(oldText, record, analysed); result != ACLResult::Done) {
        SM_TRACE(Failure, "ACLManager::modifySysACL>>analyzeModifySysACL return fail!");
        return result;
    }
    const std::string newText = record.ip.in();
    if (SMDBEngine::modifySysACL(oldText, record.type, newText, analysed.description) != STATUS_OK) {
        SM_TRACE(Failure, "ACLManager::modifySysACL>>Database err");
        return ACLResult::DatabaseError;
    }
    CacheEdit edit(m_aclMgrMutex);
    // The ACL keeps its id when its text changes, so the users bound to it need no edit.
    const std::int32_t aclID = m_idsByText.at(oldText);
    edit.remember(m_acls, aclID);
    edit.remember(m_idsByText, oldText);
    edit.remember(m_idsByText, newText);
    m_acls[aclID] = std::move(analysed);
    // Erase before insert: when only the description changes, both texts are equal and the reverse
    // order would remove the entry just written.
    m_idsByText.erase(oldText);
    m_idsByText[newText] = aclID;
    return ACLResult::Done;
}

ACLResult ACLManager::analyzeModifySysACL(const std::string& oldText, const ACLRecord& record, EACLRec& analysed) const
{
    const ReadGuard guard(m_aclMgrMutex);
    const auto old = m_idsByText.find(oldText);
    if (old == m_idsByText.end()) {
        SM_TRACE(Failure, "ACLManager::analyzeModifySysACL>>ACL IP %s is not exist", oldText);
        return ACLResult::Unknown;
    }
    // An unchanged text must be handled apart, since the lookup below would find the ACL itself
    // and report Exists. Its type may not change either, as the form of the text fixes it.
    if (oldText == record.ip.in()) {
        if (m_acls.at(old->second).addresses.type() != record.type) {
            SM_TRACE(Failure, "ACLManager::analyzeModifySysACL>>New Type and IP not match");
            return ACLResult::Invalid;
        }
    } else if (m_idsByText.contains(record.ip.in())) {
        SM_TRACE(Failure, "ACLManager::analyzeModifySysACL>>New ACL IP already exists");
        return ACLResult::Exists;
    }
    const auto addresses = ACLAddresses::analyseACLIP(record.ip.in(), record.type);
    if (!addresses) {
        SM_TRACE(Failure, "ACLManager::analyzeModifySysACL>>New ACL IP is invalid");
        return ACLResult::Invalid;
    }
    analysed = {*addresses, record.description.in()};
    return ACLResult::Done;
}

ACLResult ACLManager::delSysACLs(const Nerbcommon::StringSeq& texts)
{
    std::map<std::string, std::int32_t> doomed;
    if (const ACLResult result = analyzeDelSysACLs(texts, doomed); result != ACLResult::Done) {
        SM_TRACE(Failure, "ACLManager::delSysACLs>>analyzeDelSysACLs fail!");
        return result;
    }
    std::map<std::string, std::int32_t> deleted;
    // Each ACL is deleted on its own and a failure does not stop the rest. If two of three
    // succeed, those two leave the cache and the result is still DatabaseError.
    for (const auto& [text, aclID] : doomed) {
        if (SMDBEngine::delSysACL(aclID) == STATUS_OK) {
            deleted.emplace(text, aclID);
        } else {
            SM_TRACE(Failure, "ACLManager::delSysACLs>>Delete ACL from database fail, ID: %d", aclID);
        }
    }
    delACLFromCache(deleted);
    return deleted.size() == doomed.size() ? ACLResult::Done : ACLResult::DatabaseError;
}

ACLResult ACLManager::analyzeDelSysACLs(const Nerbcommon::StringSeq& texts,
                                        std::map<std::string, std::int32_t>& doomed) const
{
    // Looked up before the guard is taken, so the relation cache is not called under this mutex.
    // An id of 0 is treated as not found.
    const std::int32_t superUserID =
        SMRelCacheMgr::instance()->getIDByName(SMClass::kUser, SMGlobalInfo::getSuperUser());
    if (superUserID == 0) {
        SM_TRACE(Failure, "ACLManager::delSysACLs>>fail to get id of super user");
        return ACLResult::DatabaseError;
    }
    const ReadGuard guard(m_aclMgrMutex);
    const auto binding = m_bindings.find(superUserID);
    if (binding == m_bindings.end()) {
        SM_TRACE(Failure, "ACLManager::delSysACLs>>super user has no acl");
        return ACLResult::DatabaseError;
    }

    std::set<std::int32_t> doomedIDs;
    for (const std::string& text : toVector(texts)) {
        // Unknown texts are passed over without an error, and a text given twice counts once.
        if (const auto entry = m_idsByText.find(text); entry != m_idsByText.end()) {
            doomed.insert(*entry);
            doomedIDs.insert(entry->second);
        }
    }
    const auto stays = [&](std::int32_t aclID) { return !doomedIDs.contains(aclID); };
    const ACLIDs& bound = binding->second;
    // The super user must keep at least one ACL. Bound to all, that fails only when every ACL is
    // to go; otherwise, when none of the bound ids stays. Bound to 3 and 5, deleting 3 is allowed,
    // but deleting both is refused.
    if (isBoundToAll(bound) ? doomed.size() == m_acls.size() : std::ranges::none_of(bound, stays)) {
        SM_TRACE(Warning, "ACLManager::delSysACLs>>after operation, super user will has no acl");
        return ACLResult::SuperUserWithoutACL;
    }
    return ACLResult::Done;
}

void ACLManager::delACLFromCache(const std::map<std::string, std::int32_t>& deleted)
{
    CacheEdit edit(m_aclMgrMutex);
    for (const auto& [text, aclID] : deleted) {
        edit.remember(m_acls, aclID);
        edit.remember(m_idsByText, text);
        m_acls.erase(aclID);
        m_idsByText.erase(text);
    }
    // Tests against m_acls, so it has to run after the erasures above. The marker for all ACLs is
    // exempt, so such a binding outlives any deletion.
    const auto isGone = [&](std::int32_t aclID) { return aclID != SMDBEngine::kAllACLs && !m_acls.contains(aclID); };
    for (auto& [userID, bound] : m_bindings) {
        // Only bindings that change are passed to remember, and before they are altered. A user
        // whose last ACL goes keeps an empty list and is not bound to all.
        if (std::ranges::any_of(bound, isGone)) {
            edit.remember(m_bindings, userID);
            std::erase_if(bound, isGone);
        }
    }
}

// Replaces the user's whole list. Without any known text the list becomes empty, and
// checkLoginIPValid then refuses the user everywhere.
ACLResult ACLManager::setUserACLs(std::int32_t userID, const Nerbcommon::StringSeq& texts)
{
    ACLIDs aclIDs = analyzeSetUserACLs(texts);
    if (SMDBEngine::setUserACLs(userID, aclIDs) != STATUS_OK) {
        SM_TRACE(Failure, "ACLManager::setUserACLs>>Database err");
        return ACLResult::DatabaseError;
    }
    CacheEdit edit(m_aclMgrMutex);
    edit.remember(m_bindings, userID);
    // The second member is true when the user had no entry before, which is what the trace
    // reports.
    if (m_bindings.insert_or_assign(userID, std::move(aclIDs)).second) {
        SM_TRACE(Progress, "ACLManager::setUserACLs>>User ID %d has no ACLIDList", userID);
    }
    return ACLResult::Done;
}

ACLManager::ACLIDs ACLManager::analyzeSetUserACLs(const Nerbcommon::StringSeq& texts) const
{
    const std::vector<std::string> wanted = toVector(texts);
    // Recognised only as the first text, and whatever follows it is ignored.
    if (!wanted.empty() && wanted.front() == kAllSystemACLs) {
        return {SMDBEngine::kAllACLs};
    }
    ACLIDs aclIDs;
    std::set<std::int32_t> seen;
    const ReadGuard guard(m_aclMgrMutex);
    for (const std::string& text : wanted) {
        const auto entry = m_idsByText.find(text);
        // Drops unknown texts silently and repeated ones through the set, while the vector keeps
        // the order of the request.
        if (entry != m_idsByText.end() && seen.insert(entry->second).second) {
            aclIDs.push_back(entry->second);
        }
    }
    return aclIDs;
}

// Changes the cache alone and writes nothing to the database. An id without a binding is harmless.
void ACLManager::clearUserACLs(const std::vector<std::int32_t>& userIDs)
{
    CacheEdit edit(m_aclMgrMutex);
    for (const std::int32_t userID : userIDs) {
        edit.remember(m_bindings, userID);
        m_bindings.erase(userID);
    }
}

// Refuses whenever there is nothing to decide by: no binding, an empty list, or a terminal that is
// not a dotted IPv4 address.
bool ACLManager::checkLoginIPValid(std::int32_t userID, const std::string& terminal) const
{
    const ReadGuard guard(m_aclMgrMutex);
    const auto binding = m_bindings.find(userID);
    if (binding == m_bindings.end()) {
        SM_TRACE(Progress, "ACLManager::checkLoginIPValid>>UserID %d has no ACLIPList", userID);
        return false;
    }
    const ACLIDs& bound = binding->second;
    if (bound.empty()) {
        SM_TRACE(Progress, "ACLManager::checkLoginIPValid>>UserID %d has a empty ACLIPList", userID);
        return false;
    }
    const auto address = parseLoginIP(terminal);
    if (!address) {
        return false;
    }
    const auto admits = [&](const EACLRec& acl) { return acl.addresses.isIPMatchACL(*address); };
    // One matching ACL is enough. Bound to all, every cached ACL is tried, so with none defined
    // nobody is admitted. Otherwise at() throws for an id missing from m_acls, which is why
    // loading and deleting strip such ids from the bindings.
    const bool admitted = isBoundToAll(bound)
                              ? std::ranges::any_of(m_acls | std::views::values, admits)
                              : std::ranges::any_of(bound, [&](std::int32_t id) { return admits(m_acls.at(id)); });
    if (!admitted) {
        SM_TRACE(Warning, "ACLManager::checkLoginIPValid>>UserID %d can not use IP %s login", userID, terminal);
    }
    return admitted;
}

bool ACLManager::admitsSession(std::int32_t userID, const std::wstring& userName, UserType type,
                               const std::string& terminal) const
{
    // Evaluated left to right: remote users skip the ACLs, and so does the super user on this
    // host, who can thus still get in when no ACL admits the address. From elsewhere the super
    // user needs a matching ACL like other users.
    return type == REMOTE_USER || (userName == SMGlobalInfo::getSuperUser() && isInLocalHostIPList(terminal)) ||
           checkLoginIPValid(userID, terminal);
}

bool ACLManager::isACLIPExist(const std::string& text) const
{
    const ReadGuard guard(m_aclMgrMutex);
    return m_idsByText.contains(text);
}

std::set<std::int32_t> ACLManager::getAllUserBindInACL(const std::string& text) const
{
    if (text.empty()) {
        SM_TRACE(Warning, "ACLManager::getAllUserBindInACL>>parm aclIP is empty.");
        return {};
    }
    std::set<std::int32_t> userIDs;
    const ReadGuard guard(m_aclMgrMutex);
    const auto acl = m_idsByText.find(text);
    for (const auto& [userID, bound] : m_bindings) {
        // Users bound to all are included even when the text belongs to no known ACL; for such a
        // text they are the whole result.
        if (isBoundToAll(bound) || (acl != m_idsByText.end() && std::ranges::count(bound, acl->second) != 0)) {
            userIDs.insert(userID);
        }
    }
    return userIDs;
}

std::optional<std::wstring> ACLManager::getACLDescByIP(const std::string& text) const
{
    const ReadGuard guard(m_aclMgrMutex);
    const auto acl = m_idsByText.find(text);
    // at() finds the id because the two maps are edited together.
    return acl == m_idsByText.end() ? std::nullopt : std::optional(m_acls.at(acl->second).description);
}

bool ACLManager::isInLocalHostIPList(const std::string& address) const
{
    if (m_localAddresses.empty()) {
        SM_TRACE(Failure, "ACLManager::isInLocalHostIPList>>local host ip list is empty.");
    }
    return std::ranges::count(m_localAddresses, address) != 0;
}

} // namespace Nerbsm
