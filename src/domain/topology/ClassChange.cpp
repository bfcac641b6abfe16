// An NE becomes an object of another class, and takes its grants along.

#include "domain/topology/ClassChange.h"

#include <deque>

#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/mappers/SMDBAccessManager.h"
#include "db/mappers/SMDBAccessRelationManager.h"
#include "db/mappers/SMDBSOManager.h"
#include "domain/DomainManagerImpl.h"
#include "domain/sets/SetEvents.h"
#include "domain/topology/MirroredObjects.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/AccessModel.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {

namespace {

using enum ClassChangeResult;
using Names = std::set<std::wstring>;
using NamesByGroup = std::map<std::int32_t, Names>;

objValue classOf(const SOType& type)
{
    return {type.getClassType(), type.getClassName()};
}

/// Finds what an access of the old class becomes in the new one.
class AccessMapping {
public:
    // The keys must be in place before the relations are read, because buildRelationOfAccesses and
    // successorsOf both take a key in m_dependencies as proof that the new class has that access.
    AccessMapping(const SOType& newType, const SOClassUpgradeAccessMapSeq& table,
                  const std::vector<EAccessRelation>& relations)
    {
        for (const std::wstring& name : StaticTypeCacheSingleton::instance()->getAllAccessNameByClass(
                 newType.getClassType(), newType.getClassName())) {
            // The bare subscript creates the key with an empty list. An access that depends on
            // nothing still needs it, or successorsOf would drop it.
            m_dependencies[name];
        }
        for (const SOClassUpgradeAccessMap& row : table) {
            // If the table names an old access twice, the later row wins.
            m_table[row.oldAccessName.in()] = row.newAccessName.in();
        }
        buildRelationOfAccesses(relations);
    }

    /// The counterpart with all that it depends on; nothing when there is no counterpart.
    Names successorsOf(const std::wstring& oldName) const
    {
        // The name that stands for every operation passes through unchanged, whatever the table
        // says and without a lookup in the new class. grantAnew recognises it again by the same
        // constant.
        if (oldName == SMGlobalInfo::StaticTypeCCharWstr) {
            return {oldName};
        }
        Names reached;
        // Walks the dependencies breadth first. If the counterpart is A, A needs B and C, and B
        // needs A, the queue runs A, B, C, A and the result is {A, B, C}. The insert fails for the
        // second A, so its dependencies are not queued again and a cycle ends. A name without a
        // key is not in the new class and adds nothing.
        for (std::deque queue{counterpartOf(oldName)}; !queue.empty(); queue.pop_front()) {
            const auto access = m_dependencies.find(queue.front());
            if (access != m_dependencies.end() && reached.insert(access->first).second) {
                queue.insert(queue.end(), access->second.begin(), access->second.end());
            }
        }
        return reached;
    }

private:
    // Records that the source access needs the target. A relation with an end outside the new
    // class is logged and left out, so the lists hold only names that have a key of their own.
    void buildRelationOfAccesses(const std::vector<EAccessRelation>& relations)
    {
        for (const EAccessRelation& relation : relations) {
            const std::wstring& source = relation.getSAccessID();
            const std::wstring& target = relation.getTAccessID();
            if (m_dependencies.contains(source) && m_dependencies.contains(target)) {
                SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>add relation  SAccess %ls TAccess %ls", source,
                         target);
                m_dependencies[source].push_back(target);
            } else {
                SM_TRACE(Failure,
                         "DomainManagerImpl::updateNEAccess>>get Relation AssessID fail SAccess %ls TAccess %ls",
                         source, target);
            }
        }
    }

    /// Empty when the table lacks it.
    std::wstring counterpartOf(const std::wstring& oldName) const
    {
        // Without a table, accesses are matched by name: the old name is its own candidate, and
        // successorsOf keeps it only if the new class has it too. do_updateNEVersion works this
        // way.
        if (m_table.empty()) {
            SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>newANameAndID.find %ls in auto matching", oldName);
            return oldName;
        }
        // Tested before the table, so the managed right keeps its name even when no row mentions
        // it.
        if (oldName == SMGlobalInfo::getManagedRight()) {
            SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>newANameAndID.find MANAGED_RIGHT in file matching.");
            return oldName;
        }
        const auto row = m_table.find(oldName);
        if (row == m_table.end()) {
            SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>access %ls is not existed", oldName);
            return L"";
        }
        SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>newANameAndID.find %ls in file matching", row->second);
        return row->second;
    }

    // Old access name to new one. Being empty has a meaning of its own: it selects matching by
    // equal names.
    std::map<std::wstring, std::wstring> m_table;
    std::map<std::wstring, std::vector<std::wstring>> m_dependencies; ///< has a key for every access of the new class
};

// Works out the new grants in memory and writes nothing. The names are gathered in a set per
// group: if group 7 held A and B and both become X, it gets X once. An old access without a
// successor leaves no trace here, and its grant is lost when rewrite deletes the old ones.
NamesByGroup carry(const std::vector<GrantAccess>& grants, const AccessMapping& mapping, const SOType& newType)
{
    NamesByGroup carried;
    for (const GrantAccess& grant : grants) {
        const Access& old = grant.getAccess();
        SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>degrantAccess '%d'|'%ls'|'%ls'|'%s'",
                 old.getSOType().getClassType(), old.getSOType().getClassName(), old.getaccessName(),
                 old.getObjectID());
        for (const std::wstring& name : mapping.successorsOf(old.getaccessName())) {
            SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>grantAccess '%d'|'%ls'|'%ls'|'%s'",
                     newType.getClassType(), newType.getClassName(), name, old.getObjectID());
            for (const std::int32_t groupID : old.getGroupIDList().getGroups()) {
                SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>grantAccess groups: '%ld'", groupID);
                carried[groupID].insert(name);
            }
        }
    }
    SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>the size of grantAccess is %d;", carried.size());
    return carried;
}

// Logs a failed step under its name and returns false instead of throwing, so that callers can
// chain steps with || and stop at the first failure.
bool passed(const SMDBResult& result, const char* step)
{
    if (!result.succeeded()) {
        SM_TRACE(Failure, "DomainManagerImpl::updateNEAccess>>%s db fail,message is %s", step, result.getDesc());
    }
    return result.succeeded();
}

// Runs inside the transaction that rewrite has opened. The handlers belong to the whole function
// body and turn two exceptions into result codes; others pass through to the caller. In both cases
// rewrite does not reach its commit.
ClassChangeResult grantAnew(const std::string& fdn, const SOType& newType, const NamesByGroup& grants)
try {
    SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>grant new access");
    const SecurityObject object{SO_MO, newType.getClassName().c_str(), 0, fdn.c_str()};
    const auto grantOf = [&](const std::wstring& name) {
        // The name for every operation needs the grant type for the whole object; an ordinary
        // access name goes with GRANT_OBJ_OP.
        const bool all = name == SMGlobalInfo::StaticTypeCCharWstr;
        return AuthInfo{{object, name.c_str()}, {}, all ? GRANT_OBJ_ALL_OP : GRANT_OBJ_OP, true};
    };
    for (const auto& [groupID, names] : grants) {
        SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>the group id is %ld.", groupID);
        SMManagerBase::local_grantAccess(kTransaction, groupID, toSequence<AuthInfoSeq>(names, grantOf));
    }
    return Done;
} catch (const SM_UNKNOWN_SECURITY_OBJECT&) {
    SM_TRACE(Failure, "DomainManagerImpl::updateNEAccess>>grantAccess can't find so.");
    return UnknownObject;
} catch (const SM_DB_ERROR&) {
    SM_TRACE(Failure, "DomainManagerImpl::updateNEAccess>>grantAccess db fail");
    return DatabaseFailure;
}

/// One transaction. `holders` are the groups that had grants on the NE before.
ClassChangeResult rewrite(const std::string& fdn, const SOType& oldType, const SOType& newType,
                          const NamesByGroup& grants, std::vector<std::int32_t>& holders)
{
    // Each early return below leaves this scope without a commit, so the database steps stand or
    // fall together.
    auto_transaction transaction;
    if (!transaction.started()) {
        SM_TRACE(Failure, "DomainManagerImpl::updateNEAccess>>startTransaction fail!");
        return DatabaseFailure;
    }
    SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>degrant old access");
    // The holders must be read before the deletion, as the grants that name them are gone
    // afterwards. The || keeps the deletion from running when that read fails.
    if (!passed(SMDBAccessManagerSingleton::instance()->readUserGroupIDsBySOOID(fdn, holders, kTransaction),
                "readUserGroupIDsBySOOID") ||
        !passed(AccessCenterSingleton::instance()->deleteAccessBySO(oldType.getClassType(), oldType.getClassName(), fdn,
                                                                    kTransaction),
                "deleteAccessBySO")) {
        return DatabaseFailure;
    }
    SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>convert so class.");
    // The object changes class before the new grants are made, since grantAnew names it under its
    // new class.
    if (!passed(SMDBSOManagerSingleton::instance()->updateSOType(kTransaction, fdn, newType.getTypeID()),
                "updateSOType")) {
        return DatabaseFailure;
    }
    SecurityObjectCacheSingleton::instance()->updateSOType(fdn, classOf(newType));

    const ClassChangeResult granted = grantAnew(fdn, newType, grants);
    // && binds tighter than ||, so the commit is tried only when granted is Done. With
    // UnknownObject the first test is already true and that code is returned uncommitted; with
    // Done and a failed commit the result is DatabaseFailure.
    return granted != Done || passed(transaction.commit(), "commitTransaction") ? granted : DatabaseFailure;
}

// Called only after a successful commit. The holders come from before the change, so a group whose
// grants found no successor still learns that it lost them.
void announce(const std::string& fdn, const SOType& oldType, const SOType& newType, std::vector<std::int32_t> holders)
{
    // A group with a policy on both classes keeps its reach over the NE, so only those with a
    // policy on one of the two need the domain event.
    const auto byPolicy = inExactlyOne(groupsWithPolicyOn(classOf(oldType)), groupsWithPolicyOn(classOf(newType)));
    std::set<std::int32_t> affected = groupsWithSetOver(fdn);
    affected.insert(holders.begin(), holders.end());
    sendDomainChangeEvent(byPolicy, L"updateNEAccess", 0);
    sendAccessUpdateEvent(affected, L"updateNEAccess", 0);
}

// Checks and reads first, computes the new grants next, and opens the transaction only in rewrite,
// so a failure up to then leaves everything as it was. It takes no locks itself: both callers hold
// ChangeLocks, which keeps the grants read here valid until they are replaced.
ClassChangeResult changeClass(const std::string& fdn, const SOType& oldType, const SOType& newType,
                              const SOClassUpgradeAccessMapSeq& table, bool rollback)
{
    // To the access engine an empty OID means every object of the class.
    if (fdn.empty() || !SecurityObjectCacheSingleton::instance()->SOExist(fdn, SMGlobalInfo::MO)) {
        return UnknownObject;
    }
    // These are the relations of the new class, for it decides which further accesses a carried
    // grant needs. A failed read ends with a result code, unlike the read of the grants below,
    // which throws.
    std::vector<EAccessRelation> relations;
    if (!passed(SMDBAccessRelationManagerSingleton::instance()->queryAccessRelation(
                    newType.getClassType(), newType.getClassName(), relations, kNoTransaction),
                "queryAccessRelation")) {
        return DatabaseFailure;
    }
    SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess >>relation size is :%d", relations.size());

    std::vector<GrantAccess> grants;
    // The rollback flag has no other use than in this query.
    SMManagerBase::handleSMDBResult(AccessCenterSingleton::instance()->queryByObjectForUpdate(
        oldType.getClassType(), oldType.getClassName(), fdn, grants, kNoTransaction, rollback));
    const NamesByGroup carried = carry(grants, AccessMapping(newType, table, relations), newType);

    std::vector<std::int32_t> holders;
    const ClassChangeResult result = rewrite(fdn, oldType, newType, carried, holders);
    if (result == Done) {
        announce(fdn, oldType, newType, holders);
        SM_TRACE(Progress, "DomainManagerImpl::updateNEAccess>>successful.");
    }
    return result;
}

} // namespace

// Finds out and checks both classes, then leaves the work to changeClass. The old class is not
// asked of the caller but looked up in the cache, and it must be known to the catalogue as a class
// of managed objects.
ClassChangeResult do_updateNEVersion(const std::string& fdn, const SecurityObjType& newClass, bool rollback)
{
    const std::wstring& newName = newClass.getClassName();
    SM_TRACE(Progress, "DomainManagerImpl::do_updateNEVersion >>nefdn:%s,new version soclass %ls", fdn, newName);
    // Taken before the cache is searched, because oldClass points at the entry found there and the
    // decisions below rest on it. The locks last until changeClass has returned.
    const ChangeLocks locks;
    const StaticTypeCache& catalogue = *StaticTypeCacheSingleton::instance();

    const objValue* oldClass = SecurityObjectCacheSingleton::instance()->findClassOf(fdn);
    if (!oldClass) {
        SM_TRACE(Failure, "DomainManagerImpl::do_updateNEVersion>> oid not only one");
        return UnknownObject;
    }
    const auto oldType = catalogue.getSOType(oldClass->classType, oldClass->className);
    if (!oldType) {
        SM_TRACE(Failure, "DomainManagerImpl::do_updateNEVersion>> old version sotype  unknow");
        return BadOldClass;
    }
    if (oldType->getClassType() != SMGlobalInfo::MO) {
        SM_TRACE(Failure, "DomainManagerImpl::do_updateNEVersion>> old version sotype is not MO");
        return BadOldClass;
    }

    SM_TRACE(Progress, "DomainManagerImpl::do_updateNEVersion >>new version SOClassName:%ls", newName);
    // Has to be tested on its own: the lookup below always searches among managed objects and
    // would miss that the caller meant another class type.
    if (newClass.getClassType() != SMGlobalInfo::MO) {
        SM_TRACE(Failure, "DomainManagerImpl::do_updateNEVersion>> use APP SOType of SOClassName:%ls", newName);
        return BadNewClass;
    }
    const auto newType = catalogue.getSOType(SMGlobalInfo::MO, newName);
    if (!newType) {
        SM_TRACE(Failure, "DomainManagerImpl::do_updateNEVersion>> unknow new version class name:%ls", newName);
        return BadNewClass;
    }
    // Returns before any grant is read, so repeating a finished change writes nothing and sends no
    // event.
    if (newType->getTypeID() == oldType->getTypeID()) {
        SM_TRACE(Progress, "DomainManagerImpl::do_updateNEVersion>>old and new version is equal");
        return Done;
    }
    // The empty table makes the accesses match by name.
    return changeClass(fdn, *oldType, *newType, {}, rollback);
}

// A null name becomes an empty one, which changeClass does not accept. The cast loses nothing, as
// the enum is itself stored as a 16-bit integer.
std::int16_t DomainManagerImpl::updateNEVersion(const char* fdn, const SecurityStaticType& newClass) const
{
    return guarded<>("DomainManagerImpl::updateNEVersion", [&] {
        return static_cast<std::int16_t>(do_updateNEVersion(fdn ? fdn : "", SecurityObjType(newClass), false));
    });
}

// Unlike updateNEVersion it takes both classes as given, so oldClass must be the one the NE has
// now: the old grants are read and deleted under it. It needs its own locks because changeClass
// takes none, and SM_DB_ERROR from there reaches the caller.
std::int16_t DomainManagerImpl::updateNEAccess(const std::string& fdn, const SOType& oldClass, const SOType& newClass,
                                               const SOClassUpgradeAccessMapSeq& table) const
{
    const ChangeLocks locks;
    return static_cast<std::int16_t>(changeClass(fdn, oldClass, newClass, table, false));
}

} // namespace Nerbsm
