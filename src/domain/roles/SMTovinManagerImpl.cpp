// Roles, the commands that they can hold, and areas.

#include "domain/roles/SMTovinManagerImpl.h"

#include <array>
#include <ranges>

#include "db/engine/SMDBEngine.h"
#include "domain/DomainManagerImpl.h"
#include "domain/roles/CommandAccessRelationMgr.h"
#include "domain/roles/RoleSteps.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/topology/SMEAMManager.h"
#include "framework/OnDemand.h"
#include "framework/ProcessLocks.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "statictype/StaticTypeViewCache.h"

namespace Nerbsm {

namespace {

/// The object type of the commands that belong to applications.
constexpr std::int32_t kApplicationTID = 201;

OnDemand<SMTovinManagerImpl> theManager;

// Builds the record of one part; suffix and series both follow from the type. Role "Guard" with
// SO_APP gives "Guard_APP_", otherwise "Guard_MO_". The default id 0 serves for a part still to be
// created, while deleteRole passes the stored id. The suffixes must stay those that findRoleSets
// searches for.
OperationSet partOf(const std::string& role, SecurityObjectType type, std::int32_t setID = 0)
{
    const std::wstring name = widen(role + (type == SO_APP ? kApplicationPart : kManagedObjectPart));
    const std::int32_t seriesID = type == SO_APP ? SMGlobalInfo::APP : SMGlobalInfo::MO;
    return {setID, seriesID, type, name.c_str(), name.c_str()};
}

/// Nothing when the part exists already.
std::optional<std::int32_t> createPart(const SecurityToken& token, const OperationSet& part)
{
    try {
        // Creating doubles as the test for existence. Only the clash of names is caught; other
        // exceptions pass through and end the whole operation.
        return DomainManagerSingleton::instance()->createOperationSet(token, part);
    } catch (const SM_OPR_EXISTNAME&) {
        return std::nullopt;
    }
}

std::vector<std::int32_t> readAccessIDs(std::int32_t setID)
{
    std::vector<std::int32_t> accessIDs;
    if (SMDBEngine::getAccessIDsByOprSet(setID, accessIDs) != STATUS_OK) {
        throw SM_DB_ERROR("");
    }
    return accessIDs;
}

/// Creates the parts that the role lacks, and empties the others.
RoleSets prepareParts(const SecurityToken& token, const std::string& role)
{
    const auto application = createPart(token, partOf(role, SO_APP));
    const auto managedObjects = createPart(token, partOf(role, SO_MO));
    // Two new parts are empty already, so neither a lookup nor a deletion is needed.
    if (application && managedObjects) {
        return {*application, *managedObjects};
    }
    // At least one part existed and its id is unknown here, so both are looked up by name, which
    // also covers a part created just above.
    const RoleSets sets = findRoleSets(role);
    // Both lists are read before anything is deleted, so a database failure in either reading
    // leaves the old accesses in place.
    const auto oldApplicationIDs = toSequence<longSeq>(readAccessIDs(sets.application));
    const auto oldManagedObjectIDs = toSequence<longSeq>(readAccessIDs(sets.managedObjects));
    // No id from createPart means that the part was there before. If the application part held
    // accesses 4 and 9 and the managed-object part is new, only 4 and 9 are deleted.
    if (!application) {
        DomainManagerSingleton::instance()->delAccessOfOperationSet(token, sets.application, oldApplicationIDs);
    }
    if (!managedObjects) {
        DomainManagerSingleton::instance()->delAccessOfOperationSet(token, sets.managedObjects, oldManagedObjectIDs);
    }
    return sets;
}

bool isDigit(std::string_view text)
{
    // Empty text passes too, so a class name with nothing before or after its underscore is not
    // rejected by rightOf.
    return text.empty() || SMGlobalInfo::isDigit(text);
}

/// The command behind an access. That of a managed object is spelled by its names: class "type_subtype", access
/// "command".
std::optional<OperationRight> rightOf(const StaticTypeViewInfo& view)
{
    const SecurityStaticType& access = view.staticType;
    if (access.classType == SO_APP) {
        // The names of an application's access do not spell its command, so it is looked up. An
        // access without a command yields no right.
        const auto command = CommandAccessRelationMgr::instance()->getCommandAccessRelation(
            AccessKey{SMGlobalInfo::APP, access.className.in(), access.accessName.in()});
        if (!command) {
            return std::nullopt;
        }
        return OperationRight{command->CmdID,        L"Network Management Application",
                              access.className,      command->ObjectTID,
                              command->ObjectSubTID, view.viewInfo,
                              view.viewDesc};
    }
    const std::string className = narrow(access.className.in());
    const std::size_t separator = className.find('_');
    const std::string type = className.substr(0, separator);
    // "12_3" gives type 12 and subtype 3. A name without an underscore serves as both: "12" gives
    // type 12 and subtype 12.
    const std::string subType = separator == className.npos ? className : className.substr(separator + 1);
    if (!isDigit(type) || !isDigit(subType)) {
        return std::nullopt;
    }
    return OperationRight{toInt(narrow(access.accessName.in())),
                          L"Network Device",
                          access.className,
                          toInt(type),
                          toInt(subType),
                          view.viewInfo,
                          view.viewDesc};
}

/// The set ids of the last two, by DN, of the subnets at and above this one.
std::string areaIDOf(const S_DeviceSet& set)
{
    // The set keeps the DNs in string order, and the choice below relies on that order, not on the
    // depth of a subnet.
    std::set<std::string> subnets;
    SMEAMManagerSingleton::instance()->getAllParent(set.OriginalID, subnets);
    std::string areaID;
    // With three subnets, 3 - 2 = 1 is dropped and the last two remain; if their set ids are 8 and
    // 13, the result is "8$13". With a single subnet the difference is -1, which the maximum
    // raises to 0, as a negative count is not allowed for drop. The signed size matters: an
    // unsigned one would wrap around.
    for (const std::string& dn : subnets | std::views::drop(std::max<std::ptrdiff_t>(std::ssize(subnets) - 2, 0))) {
        std::int32_t setID = 0;
        if (SMDBEngine::getDevSetIDByOriginalID(dn, setID) != STATUS_OK) {
            throw SM_DB_ERROR("");
        }
        areaID += (areaID.empty() ? "" : "$") + std::to_string(setID);
    }
    return areaID;
}

} // namespace

SMTovinManagerImpl* SMTovinManagerImpl::instance()
{
    return theManager.get();
}

void SMTovinManagerImpl::destroy()
{
    theManager.release();
}

SMTovinManagerImpl::SMTovinManagerImpl()
{
    // Loads both directions: setRole goes from access to id, getRole from id to access. A failure
    // is only traced, so the manager still starts, and both methods skip the accesses that they do
    // not find.
    if (SMDBEngine::queryAllIDs(m_accessIDs, m_accessKeys) != STATUS_OK) {
        SM_TRACE(Failure, "SMTovinManagerImpl::SMTovinManagerImpl>>the access ids could not be read");
    }
}

SMTovinManagerImpl::Result SMTovinManagerImpl::setRole(const SecurityToken& token, const char* role,
                                                       const OperationIdSeq& operations) const
{
    return isMissing(role) ? kInvalidArgument : answering("setRole", [&] {
        // The old content is emptied before the new is added, so the operations given become the
        // whole role. An empty list leaves a role that exists without accesses.
        const RoleSets sets = prepareParts(token, role);
        longSeq applicationIDs;
        longSeq managedObjectIDs;
        for (const OperationRightID& operation : operations) {
            const CmdKey command{operation.ObjectTID, operation.ObjectSubTID, operation.CmdID};
            // One command can stand for several accesses, and all that have an id are added. A
            // command without relations contributes nothing and raises no error.
            for (const auto& relation : CommandAccessRelationMgr::instance()->getCommandAccessRelation(command)) {
                const auto access = m_accessIDs.find({relation.SOClassType, relation.SOClassName, relation.AccessName});
                if (access != m_accessIDs.end()) {
                    // The command's object type alone picks the part: 201 goes to the application
                    // part, any other type to the managed-object part.
                    append(command.ObjectTID == kApplicationTID ? applicationIDs : managedObjectIDs, access->second);
                }
            }
        }
        DomainManagerSingleton::instance()->addAccessOfOperationSet(token, sets.application, applicationIDs);
        DomainManagerSingleton::instance()->addAccessOfOperationSet(token, sets.managedObjects, managedObjectIDs);
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::getRole(const SecurityToken& token, const char* role,
                                                       OperationIdSeq_out operations) const
{
    OperationIdSeq& found = allocate(operations);
    return isMissing(role) ? kInvalidArgument : answering("getRole", [&] {
        checkSecurityManager(token);
        const RoleSets sets = findRoleSets(role);
        // A role counts as existing only with both parts, so one that lost a part is reported as
        // kNotFound.
        if (!sets.isComplete()) {
            return kNotFound;
        }
        const std::array parts{readAccessIDs(sets.application), readAccessIDs(sets.managedObjects)};
        // Application accesses come first. The answer need not equal the list given to setRole:
        // each access is translated to its first command only, and a command with two accesses can
        // appear twice.
        for (const std::int32_t accessID : parts | std::views::join) {
            const auto access = m_accessKeys.find(accessID);
            if (access == m_accessKeys.end()) {
                continue;
            }
            if (const auto command = CommandAccessRelationMgr::instance()->getCommandAccessRelation(access->second)) {
                append(found, OperationRightID{command->CmdID, command->ObjectTID, command->ObjectSubTID});
            }
        }
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::deleteRole(const SecurityToken& token, const char* role) const
{
    // Each part has its own `answering`, so an exception while deleting the application part does
    // not keep the managed-object part from being deleted.
    const auto deletePart = [&](SecurityObjectType type, std::int32_t setID) {
        return answering("deleteRole", [&] {
            DomainManagerSingleton::instance()->deleteOperationSet(token, partOf(role, type, setID));
            return kSuccess;
        });
    };
    return isMissing(role) ? kInvalidArgument : answering("deleteRole", [&] {
        const RoleSets sets = findRoleSets(role);
        const Result application = deletePart(SO_APP, sets.application);
        const Result managedObjects = deletePart(SO_MO, sets.managedObjects);
        // The first failure decides: success needs both parts deleted, and if both fail the
        // application part's result is returned.
        return application == kSuccess ? managedObjects : application;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::getAllRoleName(const SecurityToken& token, unsigned kind,
                                                              stringSeq_out names) const
{
    stringSeq& found = allocate(names);
    return answering("getAllRoleName", [&] {
        checkSecurityManager(token);
        std::vector<SMOperationSetBasicInfo> sets;
        const ReadGuard guard(ConfigMutex);
        DevOprSetManagerSingleton::instance()->getAllOprSetInfo(sets);

        using namespace OperationSetType;
        for (const SMOperationSetBasicInfo& set : sets) {
            // A `kind` other than 0 asks for the default sets, under their full names; 0 asks for
            // the other roles, with the suffix removed.
            if (kind != 0 && (set.type == kDefaultMO || set.type == kDefaultAPP)) {
                // roleOf accepts only managed-object names, which keeps a role from being listed
                // twice: "Guard_APP_" and "Guard_MO_" together give one "Guard".
                append(found, narrow(set.Name));
            } else if (const auto role = roleOf(set.Name); role && kind == 0 && (set.type == kMO || set.type == kAPP)) {
                append(found, *role);
            }
        }
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::getAllOperationRights(const SecurityToken& token,
                                                                     OperationRightSeq_out rights) const
{
    OperationRightSeq& found = allocate(rights);
    return answering("getAllOperationRights", [&] {
        checkSecurityManager(token);
        StaticTypeViewInfoSeq views;
        const ReadGuard guard(AccessMutex);
        StaticTypeViewCacheSingleton::instance()->queryAllInfo(views);

        const std::wstring& any = SMGlobalInfo::StaticTypeCCharWstr;
        std::map<std::wstring, std::wstring> classTexts;
        for (const StaticTypeViewInfo& view : views) {
            const SecurityStaticType& type = view.staticType;
            // A view with the wildcard as both access and operation describes the class itself.
            // Its text is kept for the second pass and it yields no right.
            if (any == type.accessName.in() && any == type.operationName.in()) {
                classTexts[type.className.in()] = view.viewInfo.in();
            } else if (any != type.accessName.in() && SMGlobalInfo::getManagedRight() != type.accessName.in()) {
                if (const auto right = rightOf(view)) {
                    append(found, *right);
                }
            }
        }
        // A second pass is needed because a class's own view may come after those of its accesses.
        // Until here className holds the internal name, which is the key of the texts; a class
        // without a text keeps it.
        for (OperationRight& right : found) {
            if (const auto text = classTexts.find(right.className.in()); text != classTexts.end()) {
                right.className = text->second.c_str();
            }
        }
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::getAllAreas(const SecurityToken& token, AreaSeq_out areas) const
{
    AreaSeq& found = allocate(areas);
    return answering("getAllAreas", [&] {
        checkSecurityManager(token);
        for (const auto& [setID, set] : readSubnetSets()) {
            // A subnet for which no parents were found has an empty id and is left out. The id
            // here may join two set ids, as in "8$13", whereas getGroupAccessRight gives a single
            // one.
            if (const std::string areaID = areaIDOf(set); !areaID.empty()) {
                append(found, Area_T{areaID.c_str(), narrow(set.Name).c_str(), narrow(set.Desc).c_str()});
            }
        }
        return kSuccess;
    });
}

} // namespace Nerbsm
