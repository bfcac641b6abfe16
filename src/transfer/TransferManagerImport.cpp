#include "db/engine/SMDBEngine.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/SMAuditObject.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "session/acl/ACLManager.h"
#include "transfer/TransferFolder.h"
#include "transfer/TransferManager.h"
#include "user/accounts/UserManagerImpl.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using ExportFile::Record;
using TextsByUser = std::map<std::int32_t, std::set<std::string>>;

std::int32_t userOf(const Record& record)
{
    return SMRelCacheMgr::instance()->getIDByName(SMClass::kUser, record.wideText("UserName"));
}

std::string nameOfUser(std::int32_t userID)
{
    return narrow(SMRelCacheMgr::instance()->getNameByID(SMClass::kUser, userID));
}

UserGroupInfo groupOf(const Record& record)
{
    UserGroupInfo info{};
    info.group.name = record.wideText("GroupName").c_str();
    info.group.type = record.number("GroupType");
    info.group.description = record.wideText("nerb_description").c_str();
    info.maxSession = record.number("MaxSession");
    return info;
}

/// The groups that each known user has yet to join.
std::map<std::int32_t, UserGroupNameSeq> missingMemberships(const std::vector<Record>& records)
{
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    std::map<std::int32_t, UserGroupNameSeq> missing;
    for (const Record& record : records) {
        const std::int32_t userID = userOf(record);
        const auto group = cache.getGroup(record.wideText("UserGroupName"));
        if (isValidID(userID) && group && !cache.isUserUnderGroup(record.wideText("UserName"), group->groupName)) {
            append(missing[userID],
                   EUserGroup::getUserGroupStruct(group->groupName, group->groupID, group->description));
        }
    }
    return missing;
}

ACLResult addACL(const Record& record)
{
    const std::int32_t type = record.number("type");
    if (type != ACL_ADDRESS && type != ACL_RANGE) {
        return ACLResult::Invalid;
    }
    const ACLRecord acl{0, static_cast<ACLType>(type), record.text("ip").c_str(),
                        record.wideText("nerb_description").c_str()};
    std::int32_t newID = 0;
    const WriteGuard guard(ConfigMutex);
    return ACLManagerSingleton::instance()->addSysACL(acl, newID);
}

/// The word for all ACLs counts only as the first entry, and then makes the others needless.
StringSeq asBinding(const std::set<std::string>& texts)
{
    const std::string all = ACLManager::kAllSystemACLs;
    return texts.contains(all) ? toSequence<StringSeq>({all}) : toSequence<StringSeq>(texts);
}

PolicyPair policyOf(const Record& record)
{
    const std::int32_t type = record.number("PolicyType");
    const bool isKnownType = type == PASSWORD_POLICY || type == ACCOUNT_POLICY;
    return {isKnownType ? static_cast<PolicyType>(type) : NO_POLICY, record.text("PolicyName").c_str(),
            static_cast<std::int16_t>(record.number("PolicyValue"))};
}

} // namespace

bool TransferManager::getImportFile()
{
    const auto folder = environment().directory;
    const auto names = TransferFolder::getImportFileNames(folder, true);
    if (!names || names->empty()) {
        return false;
    }
    const std::lock_guard lock(m_environmentMutex);
    m_environment.importFile = folder / names->back();
    return true;
}

TransferManager::ImportResult TransferManager::importUserInfo()
{
    const auto& section = ExportFile::kUsers;
    const auto work = prepareImport(section, "TransferManager::importUserInfo>>get User Info from xml file failed",
                                    "TransferManager::importUserInfo");
    if (!work) {
        return kImportFailed;
    }
    std::vector<std::string> failed;
    for (const Record& record : work->records) {
        const std::string name = record.text("UserName");
        try {
            ExportFile::User user = ExportFile::toUser(record);
            SMAuditObject audit(work->token, L"createUser", Nerbaudit::Minor);
            UserManagerSingleton::instance()->importUser(work->token, user.info, user.ldapPassword, audit);
            const std::lock_guard lock(m_environmentMutex);
            m_environment.createdUsers.insert(user.info.userID);
        } catch (const SM_EXIST_USER&) {
            SM_TRACE(Progress, "TransferManager::importUserInfo>>user = %s exist! import user failed. continue", name);
        } catch (...) {
            SM_TRACE(Progress, "TransferManager::importUserInfo>>import user failed, user = %s", name);
            failed.push_back(name);
        }
    }
    return conclude(section, failed, work->records.size());
}

TransferManager::ImportResult TransferManager::importUserGroupInfo()
{
    const auto& section = ExportFile::kGroups;
    const auto work =
        prepareImport(section, "TransferManager::importUserGroupInfo>>get UserGroup Info from xml file failed",
                      "TransferManager::importUserGroupInfo");
    if (!work) {
        return kImportFailed;
    }
    std::vector<std::string> failed;
    for (const Record& record : work->records) {
        const std::string name = record.text("GroupName");
        try {
            UserGroupManagerSingleton::instance()->createUserGroup(work->token, groupOf(record));
        } catch (const SM_EXIST_GROUP&) {
            SM_TRACE(
                Failure,
                "TransferManager::importUserGroupInfo>>userGroupName = %s exist! import userGroup failed. continue",
                name);
        } catch (...) {
            SM_TRACE(Progress, "TransferManager::importUserGroupInfo>>import userGroup failed, userGroupName = %s",
                     name);
            failed.push_back(name);
        }
    }
    return conclude(section, failed, work->records.size());
}

TransferManager::ImportResult TransferManager::importUser2UserGroupMap()
{
    const auto& section = ExportFile::kMemberships;
    const auto work = prepareImport(
        section,
        "TransferManager::importUser2UserGroupMap>>get relations of user and user group Info from xml file failed",
        "TransferManager::importUser2UserGroupMap");
    if (!work) {
        return kImportFailed;
    }
    const auto missing = missingMemberships(work->records);
    std::vector<std::string> failed;
    for (const auto& [userID, groups] : missing) {
        try {
            UserManagerSingleton::instance()->allocateGroups(work->token, userID, groups, {});
        } catch (...) {
            SM_TRACE(Failure, "TransferManager::importUser2UserGroupMap>>allocateGroups failed!");
            failed.push_back(nameOfUser(userID));
        }
    }
    return conclude(section, failed, missing.size());
}

TransferManager::ImportResult TransferManager::importACLInfo()
{
    const auto records =
        getImportInfo(ExportFile::kACLs, "TransferManager::importACLInfo>>get ACL Info from xml file failed");
    if (!records) {
        return kImportFailed;
    }
    std::vector<std::string> failed;
    for (const Record& record : *records) {
        const ACLResult result = addACL(record);
        if (result == ACLResult::Exists) {
            SM_TRACE(Progress, "TransferManager::importACLInfo>>aclIP = %s exist! continue", record.text("ip"));
        } else if (result != ACLResult::Done) {
            SM_TRACE(Failure, "TransferManager::importACLInfo>>add ACL failed, aclIP = %s", record.text("ip"));
            failed.push_back(record.text("ip"));
        }
    }
    return conclude(ExportFile::kACLs, failed, records->size());
}

TransferManager::ImportResult TransferManager::importUser2ACLMap()
{
    const auto& section = ExportFile::kACLBindings;
    const auto records = getImportInfo(
        section, "TransferManager::importUser2ACLMap>>get relations of user and ACL from xml file failed");
    if (!records) {
        return kImportFailed;
    }
    const auto createdUsers = environment().createdUsers;

    // Held throughout, or a binding that somebody has just taken away would be written back.
    const WriteGuard guard(ConfigMutex);
    SMDBEngine::Relations existing;
    const auto texts = SMDBEngine::getAllUserACLRels(existing) == STATUS_OK ? textsOfACLs(existing) : std::nullopt;
    if (!texts) {
        SM_TRACE(Failure, "TransferManager::importUser2ACLMap>>Database err while get User ACL ID Relations");
        return failSection(section);
    }

    TextsByUser wanted;
    for (const Record& record : *records) {
        if (const std::int32_t userID = userOf(record); isValidID(userID)) {
            wanted[userID].insert(record.text("AclIP"));
        }
    }
    for (const auto& [userID, aclID] : existing) {
        if (wanted.contains(userID) && !createdUsers.contains(userID)) {
            wanted[userID].insert(texts->at(aclID));
        }
    }

    std::vector<std::string> failed;
    for (const auto& [userID, acls] : wanted) {
        if (ACLManagerSingleton::instance()->setUserACLs(userID, asBinding(acls)) != ACLResult::Done) {
            SM_TRACE(Failure, "TransferManager::importUser2ACLMap>>setUserACLs failed, userID = %d", userID);
            failed.push_back(nameOfUser(userID));
        }
    }
    return conclude(section, failed, wanted.size());
}

bool TransferManager::importSecurityPolicy()
{
    const auto records = getImportInfo(
        ExportFile::kPolicies, "TransferManager::importSecurityPolicy>>get security policy from xml file failed");
    if (!records) {
        return false;
    }
    const WriteGuard guard(ConfigMutex);
    if (!SMPolicyCacheMgrSingleton::instance()->setSMPolicy(toSequence<PolicyPairSeq>(*records, policyOf))) {
        SM_TRACE(Failure, "TransferManager::importSecurityPolicy>>setSMPolicy failed");
        failSection(ExportFile::kPolicies);
        return false;
    }
    return true;
}

std::optional<std::vector<Record>> TransferManager::getImportInfo(const ExportFile::Section& section,
                                                                  const char* complaint)
{
    auto records = ExportFile::read(getImportFilePath(), section);
    if (!records) {
        SM_TRACE(Failure, "%s", complaint);
        failSection(section);
    }
    return records;
}

std::optional<TransferManager::ImportWork> TransferManager::prepareImport(const ExportFile::Section& section,
                                                                          const char* complaint, const char* caller)
{
    auto records = getImportInfo(section, complaint);
    if (!records) {
        return std::nullopt;
    }
    SecurityToken token;
    if (SMToken::createServiceToken("SM", token) != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure, "%s>>createServiceToken failed!", caller);
        failSection(section);
        return std::nullopt;
    }
    return ImportWork{std::move(*records), token};
}

TransferManager::ImportResult TransferManager::failSection(const ExportFile::Section& section)
{
    noteError(std::string("\nFailed to import ") + section.subject + ".");
    return kImportFailed;
}

TransferManager::ImportResult TransferManager::conclude(const ExportFile::Section& section,
                                                        const std::vector<std::string>& failed, std::size_t total)
{
    if (failed.empty()) {
        return kImported;
    }
    noteError(std::string("\nFailed to import ") + section.subject + " [" + joinStrings(failed, ',') + "]");
    return failed.size() == total ? kImportFailed : kPartlyImported;
}

void TransferManager::noteError(const std::string& text)
{
    const std::lock_guard lock(m_environmentMutex);
    m_environment.errors += text;
}

} // namespace Nerbsm
