/*
 * Keeps two maps from class name to access names, one for managed objects and one for
 * applications, and answers from them whether an access is listed. load reads the rules and builds
 * both maps without the lock, then swaps them in together, so a reader sees either the old pair or
 * the new one.
 */
#include "access/AllowList.h"

#include "access/AccessRule.h"
#include "platform/log/Trace.h"

namespace Nerbsm {
namespace {

constexpr const char* kCriterion = "tbl_setting_group.name  like '%/smfilter/RestrictedAccess/%'";
constexpr int kNoClassType = -1;

int classTypeOf(const AccessRule& rule)
{
    if (rule.securityTypes.empty()) {
        return kNoClassType;
    }
    // The last security type decides: "MO" then "APP" gives APP, "APP" then "MO" gives MO. Any
    // value other than "APP" counts as MO.
    return rule.securityTypes.back() == "APP" ? SMGlobalInfo::APP : SMGlobalInfo::MO;
}

// Looks up exactly the given class name; falling back to the class "*" is left to allows. The
// caller holds the lock.
bool lists(const auto& accesses, std::wstring_view className, std::wstring_view accessName)
{
    const auto entry = accesses.find(className);
    return entry != accesses.end() &&
           (entry->second.contains(SMGlobalInfo::StaticTypeCCharWstr) || entry->second.contains(accessName));
}

} // namespace

bool AllowList::load()
{
    SM_TRACE(Progress, "AccessCenter::getRestrictAccessInfo>>get SystemConfigurator success...");
    const auto rules = readAccessRules(kCriterion, "AccessCenter::getRestrictAccessInfo", "RestrictAccessInfo");

    Accesses managedObjects;
    Accesses applications;
    // Unreadable settings give an empty vector here, so the swap below empties the list and allows
    // then refuses everything.
    for (const AccessRule& rule : rules.value_or(std::vector<AccessRule>())) {
        for (const std::wstring& name : rule.accessNames) {
            SM_TRACE(Progress, "AccessCenter::getRestrictAccessInfo>>get accessName:%s", name);
        }
        const int classType = classTypeOf(rule);
        if (classType == kNoClassType || rule.className.empty()) {
            SM_TRACE(Progress, "AccessCenter::getRestrictAccessInfo>>Class Name = %ls , SOtype = %d go for next tag",
                     rule.className, classType);
            continue;
        }
        const bool isApplication = classType == SMGlobalInfo::APP;
        SM_TRACE(Progress, "AccessCenter::getRestrictAccessInfo>>%s soClass %ls, info Path:%s success",
                 isApplication ? "APP" : "MO", rule.className, rule.path);
        // Only the first rule of a class counts.
        (isApplication ? applications : managedObjects)
            .try_emplace(rule.className, rule.accessNames.begin(), rule.accessNames.end());
    }
    if (rules) {
        SM_TRACE(Progress, "AccessCenter::getRestrictAccessInfo>>read info success");
    }

    // Declared after the two local maps, the guard is released before they are destroyed, so
    // readers do not wait while the old contents are freed.
    const WriteGuard guard(m_lock);
    m_managedObjects.swap(managedObjects);
    m_applications.swap(applications);
    return rules.has_value();
}

bool AllowList::allows(SMGlobalInfo::SOClassType classType, std::wstring_view className,
                       std::wstring_view accessName) const
{
    SM_TRACE(Progress, "AccessCenter::isRestrictAccess>>read info success");
    const std::wstring& everyClass = SMGlobalInfo::StaticTypeCCharWstr;
    const bool isManagedObject = classType == SMGlobalInfo::MO;

    const ReadGuard guard(m_lock);
    if (lists(isManagedObject ? m_managedObjects : m_applications, className, accessName)) {
        return true;
    }
    // The entry for "*" adds to a class's own entry. With "*" listing "View" and "Router" listing
    // "Edit", a managed "Router" is allowed both.
    if (isManagedObject && m_managedObjects.contains(everyClass)) {
        SM_TRACE(Progress, "AccessCenter::isRestrictAccess>>exist type className * restricted access");
        if (lists(m_managedObjects, everyClass, accessName)) {
            return true;
        }
    }
    SM_TRACE(Progress, "AccessCenter::isRestrictAccess>>type %d className %ls, accessName %ls is not RestrictAccess",
             classType, className, accessName);
    return false;
}

} // namespace Nerbsm
