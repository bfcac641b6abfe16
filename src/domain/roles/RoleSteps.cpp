/*
 * Links a role to its two operation sets through their names, reads the subnet sets, and checks
 * tokens for the role manager. Failed database calls become exceptions here, which `answering`
 * later turns into results.
 */
#include "domain/roles/RoleSteps.h"

#include "db/engine/SMDBEngine.h"
#include "platform/os/Utf8.h"
#include "session/SessionCenter.h"

namespace Nerbsm {

RoleSets findRoleSets(const std::string& role)
{
    RoleSets sets;
    if (SMDBEngine::GetOprSetIDByName(role + kApplicationPart, sets.application) != STATUS_OK ||
        SMDBEngine::GetOprSetIDByName(role + kManagedObjectPart, sets.managedObjects) != STATUS_OK) {
        throw SM_DB_ERROR("");
    }
    return sets;
}

std::optional<std::string> roleOf(const std::wstring& operationSetName)
{
    const std::string name = narrow(operationSetName);
    // "Guard_MO_" gives "Guard"; "Guard_APP_" gives nothing, so a role is recognised by one of its
    // two sets only.
    const std::size_t end = name.find(kManagedObjectPart);
    return end == name.npos ? std::nullopt : std::optional(name.substr(0, end));
}

std::map<std::int32_t, S_DeviceSet> readSubnetSets()
{
    std::map<std::int32_t, S_DeviceSet> ordinarySets;
    std::map<std::int32_t, S_DeviceSet> subnetSets;
    if (!SMDBEngine::getDevSets(ordinarySets, subnetSets)) {
        throw SM_DB_ERROR("");
    }
    return subnetSets;
}

void checkSessionToken(const SecurityToken& token)
{
    if (SessionCenterSingleton::instance()->checkToken(tokenText(token)) != SessionResult::Pass) {
        throwInvalidToken();
    }
}

void checkSecurityManager(const SecurityToken& token)
{
    // The session comes first, so a dead one raises SM_INVALID_TOKEN before any right is looked
    // at.
    checkSessionToken(token);
    SMManagerBase::checkSMAccess(token, L"Manage_Security");
}

} // namespace Nerbsm
