#include "db/engine/SMDBEngine.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "session/acl/ACLManager.h"
#include "transfer/TransferFolder.h"
#include "transfer/TransferManager.h"

namespace Nerbsm {
namespace {

/// One section while it is put together.
class SectionWriter {
public:
    SectionWriter(const ExportFile::Section& section, const char* caller) : m_section(section), m_caller(caller) {}

    /// Whether a read of the database succeeded; traces the complaint when not.
    bool succeeded(EngineStatus status, const char* complaint) const
    {
        if (status != STATUS_OK) {
            SM_TRACE(Failure, "%s>>%s", m_caller, complaint);
        }
        return status == STATUS_OK;
    }

    /// Adds a record under the next number.
    void add(ConfigAdapter::Params params) { add(m_section.tag + std::to_string(++m_count), std::move(params)); }
    void add(std::string name, ConfigAdapter::Params params)
    {
        m_entries.push_back({std::move(name), std::move(params)});
    }

    /// Adds a record of a user and one thing that he is bound to. The super user's takes a number, but is left out.
    void addBinding(std::int32_t userID, const char* key, std::string value)
    {
        const std::wstring user = SMRelCacheMgr::instance()->getNameByID(SMClass::kUser, userID);
        if (user == SMGlobalInfo::getSuperUser()) {
            ++m_count;
        } else {
            add({{"UserName", narrow(user)}, {key, std::move(value)}});
        }
    }

    bool writeTo(const std::filesystem::path& file) const
    {
        return ExportFile::write(file, m_section, m_entries, m_caller);
    }

private:
    const ExportFile::Section& m_section;
    const char* m_caller;
    int m_count = 0;
    std::vector<ConfigAdapter::Entry> m_entries;
};

} // namespace

void TransferManager::initASNTransferEnv(const std::string& basePath)
{
    const std::lock_guard lock(m_environmentMutex);
    m_environment = {};
    if (!basePath.empty()) {
        m_environment.directory = std::filesystem::path(basePath) / "SM";
    }
}

TransferManager::Environment TransferManager::environment() const
{
    const std::lock_guard lock(m_environmentMutex);
    return m_environment;
}

bool TransferManager::createExportFile()
{
    const auto folder = environment().directory;
    const auto file = TransferFolder::createExportDirectory(folder) ? ExportFile::create(folder) : std::nullopt;
    if (file) {
        const std::lock_guard lock(m_environmentMutex);
        m_environment.exportFile = *file;
    }
    return file.has_value();
}

bool TransferManager::exportUserInfo() const
{
    SectionWriter section(ExportFile::kUsers, "TransferManager::exportUserInfo");
    std::map<std::int32_t, SMUserInfo> users;
    if (!section.succeeded(SMDBEngine::getAllUserCacheInfo(users),
                           "Database err when get all user info from database")) {
        return false;
    }
    // A user can do without the copy for single sign-on, but not without the age of his password.
    std::map<std::string, std::string> ldapPasswords;
    section.succeeded(SMDBEngine::GetAllLdapUserPwd(ldapPasswords),
                      "Database err when get ldap user info from database");
    std::map<std::int32_t, SMUserPwdInfo> passwords;
    if (!section.succeeded(SMDBEngine::getAllUserPwdInfo(passwords),
                           "Database err when get all user Pwd Info from database")) {
        return false;
    }

    for (auto& [id, user] : users) {
        if (user.userName != SMGlobalInfo::getSuperUser()) {
            user.lastPwdChangeTime = passwords[id].lastPwdChangeTime;
            const std::string& ldapPassword = ldapPasswords[narrow(user.userName)];
            section.add(ExportFile::toParams({user, {ldapPassword.begin(), ldapPassword.end()}}));
        }
    }
    return section.writeTo(getExportFilePath());
}

bool TransferManager::exportUserGroupInfo() const
{
    SectionWriter section(ExportFile::kGroups, "TransferManager::exportUserGroupInfo");
    std::map<std::int32_t, SMUserGroupInfo> groups;
    if (!section.succeeded(SMDBEngine::getAllGroupsName(groups),
                           "Fail to get all usergroup name from databse, init fail")) {
        return false;
    }
    for (const auto& [id, group] : groups) {
        if (group.groupType == NORMAL_GROUP || group.groupType == SSA_GROUP) {
            section.add({{"GroupName", narrow(group.groupName)},
                         {"GroupType", std::to_string(group.groupType)},
                         {"nerb_parentdomainname", "SM_ROOT"},
                         {"nerb_description", narrow(group.description)},
                         {"MaxSession", std::to_string(group.maxSession)}});
        }
    }
    return section.writeTo(getExportFilePath());
}

bool TransferManager::exportUser2UserGroupMap() const
{
    SectionWriter section(ExportFile::kMemberships, "TransferManager::exportUser2UserGroupMap");
    SMDBEngine::Relations memberships;
    if (!section.succeeded(SMDBEngine::getAllUserGroupMaps(memberships, false),
                           "Fail to get all user group maps from databse, init fail")) {
        return false;
    }
    for (const auto& [groupID, userID] : memberships) {
        if (groupID != 0 || userID != 0) {
            section.addBinding(userID, "UserGroupName",
                               narrow(getSMCacheMgr()->getNameByID(SMClass::kUserGroup, groupID)));
        }
    }
    return section.writeTo(getExportFilePath());
}

bool TransferManager::exportACLInfo() const
{
    SectionWriter section(ExportFile::kACLs, "TransferManager::exportACLInfo");
    ACLRecordSeq acls;
    if (!section.succeeded(SMDBEngine::getSysACLs(acls), "Database err while get system ACLs")) {
        return false;
    }
    for (const ACLRecord& acl : acls) {
        section.add({{"type", std::to_string(acl.type)},
                     {"ip", acl.ip.in()},
                     {"nerb_description", narrow(acl.description.in())}});
    }
    return section.writeTo(getExportFilePath());
}

bool TransferManager::exportUser2ACLMap() const
{
    SectionWriter section(ExportFile::kACLBindings, "TransferManager::exportUser2ACLMap");
    SMDBEngine::Relations bindings;
    if (!section.succeeded(SMDBEngine::getAllUserACLRels(bindings), "Database err while get User ACL ID Relations")) {
        return false;
    }
    const auto texts = textsOfACLs(bindings);
    if (!texts) {
        SM_TRACE(Failure, "TransferManager::exportUser2ACLMap>>Database err while getIPByACLID");
        return false;
    }
    for (const auto& [userID, aclID] : bindings) {
        if (userID != 0) {
            section.addBinding(userID, "AclIP", texts->at(aclID));
        }
    }
    return section.writeTo(getExportFilePath());
}

std::optional<std::map<std::int32_t, std::string>> TransferManager::textsOfACLs(
    const std::vector<SMRelationMap>& bindings)
{
    std::map<std::int32_t, std::string> texts{{0, ACLManager::kAllSystemACLs}};
    for (const auto& [userID, aclID] : bindings) {
        if (!texts.contains(aclID) && SMDBEngine::getIPByACLID(aclID, texts[aclID]) != STATUS_OK) {
            return std::nullopt;
        }
    }
    return texts;
}

bool TransferManager::exportSecurityPolicy() const
{
    std::map<std::string, PolicyPair> policies;
    if (SMDBEngine::getAllSMPolicys(policies) != STATUS_OK) {
        SM_TRACE(Progress, "TransferManager::exportSecurityPolicy>>Fail to get all sm policys");
        return false;
    }
    SectionWriter section(ExportFile::kPolicies, "TransferManager::exportSecurityPolicy");
    for (const auto& [name, policy] : policies) {
        section.add(name, {{"PolicyName", name},
                           {"PolicyValue", std::to_string(policy.value)},
                           {"PolicyType", std::to_string(policy.type)}});
    }
    return section.writeTo(getExportFilePath());
}

} // namespace Nerbsm
