// The accesses that a group holds on whole classes.

#include "access/MOTypeAccessMgr.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/RecordAuthDetail.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/DomainSO.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"
#include "user/groups/GroupSteps.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Groups;

using AccessIDs = MOTypeAccessMgr::IDSet;

/// One request to register or deregister policies of one group.
class PolicyChange {
public:
    /// Makes the checks, and describes the request in the audit record.
    PolicyChange(const SecurityToken& token, const UserGroupName& group, std::size_t policies, bool add,
                 SMAuditObject& audit)
        : m_requested(group), m_add(add), m_audit(audit)
    {
        audit.setList(policies);
        // A general text for the case that the group cannot be settled. The fuller one needs the
        // group's name and follows the lookup.
        audit.addInfo().setMainDes(textOf(LogResult::ChangeRights));
        {
            // The lock covers the lookup alone and is released before the checks. The group can
            // therefore change before the write, which is why confirmGroup exists.
            const ReadGuard guard(ConfigMutex);
            m_group = settleGroup(group);
        }
        audit.addInfo().setMainDes(describeRightsChange(m_group.name, add, policies));

        SMManagerBase::checkSMToken(token);
        SMManagerBase::checkSMAccess(token, add ? L"registerAccessPolicy" : L"deregisterAccessPolicy");
        SMManagerBase::checkSMManageAccess(token, MO_USER_GROUP, m_group.id);
        // Applies to registering and deregistering alike, so the accesses of these groups cannot
        // be changed by this route.
        if (isAdministrative(m_group.name) || isSSAGroup(m_group.id)) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_%ls>>the policies of %ls are fixed", operation(), m_group.name);
            throw SM_EXCEED_RIGHT();
        }
        m_sessionID = SMManagerBase::requireSessionID(token);
    }

    /// For the holder of `ConfigMutex`: the group may have been deleted since the checks. Throws SM_UNKNOWN_GROUP.
    std::int32_t confirmGroup()
    {
        // Goes by the id that was checked, not by the caller's request, so another group that has
        // meanwhile taken the name is not hit by mistake. It also refreshes the name used in the
        // events.
        m_group = settleGroup(groupWithID(m_group.id));
        return m_group.id;
    }

    /// With the accesses that they depend on or, for a removal, that depend on them.
    AccessIDs widened(const AccessIDs& requested) const
    {
        const StaticTypeViewCache& views = *StaticTypeViewCacheSingleton::instance();
        // The requested ids stay in the result, even one that the cache does not know; such an id
        // just brings no others. If access 7 depends on access 3, registering 7 gives 3 and 7, and
        // deregistering 3 gives 3 and 7 as well.
        AccessIDs all = requested;
        for (const std::int32_t id : requested) {
            if (const auto access = StaticTypeCacheSingleton::instance()->getAccessType(id)) {
                // Each id is asked for alone, because the lookup takes one object type and the
                // requested accesses may differ in theirs.
                const auto one = toSequence<longSeq>({id});
                const std::vector<std::int32_t> related = m_add ? views.getParentAccessID(access->getSOType(), one)
                                                                : views.getChildAccessID(access->getSOType(), one);
                all.insert(related.begin(), related.end());
            }
        }
        return all;
    }

    void requireStored(int status) const
    {
        // The throw keeps announce() and recordSuccess() from reporting a change that was not
        // stored.
        if (status != STATUS_OK) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_%ls>>database error", operation());
            throw SM_MIT_ERROR();
        }
    }

    void announce(bool managedObjectsChanged) const
    {
        // Carries the group as the caller wrote it, while the text and the event's name come from
        // the settled group.
        events().sendEvent(
            SMEvent::kGroupPoliciesChanged, L"SM_ROOT", m_group.name,
            L"Access Policy updated due to user group " + m_group.name + (m_add ? L"registered" : L"deregistered"),
            m_requested, m_sessionID);
        // The second event is for changes in what the members manage. It carries the group and its
        // members, whose time stamps are advanced before it goes out.
        if (managedObjectsChanged) {
            ManagedSOUpdate update{};
            update.users = membersOf({m_group.id});
            append(update.groups, groupWithID(m_group.id));
            advanceTimeStamps(update.users);
            events().sendProductEvent(SMEvent::kManagedObjectsChanged, operation(), m_group.name, L"", update,
                                      m_sessionID);
        }
    }

    void recordSuccess(const AccessIDs& requested) const
    {
        SMAuditDes& texts = m_audit.addInfo();
        // The total is taken from the detail only when detail recording is on; otherwise the
        // number that the record already holds is used.
        if (SMGlobalInfo::getRecordAuthDetail()) {
            RecordAuthDetail detail;
            texts.setMainDes(detail.buildPolicyDetail(requested));
            texts.setTotalNum(detail.count());
        }
        m_audit.setListResult(texts.getTotalNum());
    }

private:
    const wchar_t* operation() const { return m_add ? L"registerPolicy" : L"deregisterPolicy"; }

    // This and the audit record are references, so the object must not outlive the call that made
    // it.
    const UserGroupName& m_requested;
    const bool m_add;
    SMAuditObject& m_audit;
    // Set by the constructor and again by confirmGroup(). Code that runs after the store should
    // rely on the second value.
    SettledGroup m_group;
    std::int32_t m_sessionID = 0;
};

void auditedPolicyChange(SMAuditObject& audit, const char* operation, const auto& work)
{
    audited<SM_UNKNOWN_GROUP, SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_ILLEGAL_ACCESSPOLICY, SM_MIT_ERROR>(
        audit, operation, work);
}

} // namespace

void UserGroupManagerImpl::registerPolicy(const SecurityToken& token, const UserGroupName& group,
                                          const AccessPolicySeq& policies) const
{
    // Lives outside the guarded work, so it is there for the constructor's checks as well as for
    // the store.
    SMAuditObject audit(token, L"registerAccessPolicy", Nerbaudit::Minor);
    auditedPolicyChange(audit, "UserGroupManagerImpl::registerPolicy",
                        [&] { do_registerPolicy(token, group, policies, audit); });
}

void UserGroupManagerImpl::do_registerPolicy(const SecurityToken& token, const UserGroupName& group,
                                             const AccessPolicySeq& policies, SMAuditObject& audit)
{
    // The constructor takes ConfigMutex for reading and releases it, so it must be finished before
    // the write lock below is taken.
    PolicyChange change(token, group, policies.length(), true, audit);

    const WriteGuard guard(ConfigMutex);
    // Must be the first step under the write lock: the id found during the checks may be out of
    // date.
    const std::int32_t groupID = change.confirmGroup();
    AccessIDs requested;
    // One policy that cannot be converted rejects the whole request before anything is stored.
    // Deregistering is more lenient and skips it.
    if (MOTypeAccessMgr::conv(policies, requested) != STATUS_OK) {
        SM_TRACE(Failure, "UserGroupManagerImpl::do_registerPolicy>>a policy names no access");
        throw SM_ILLEGAL_ACCESSPOLICY();
    }
    // Starts as true, so the event about managed objects goes out unless the store clears the
    // flag.
    bool managedObjectsChanged = true;
    change.requireStored(MOTypeAccessMgrSingleton::instance()->regMOTypeAccess(groupID, change.widened(requested),
                                                                               managedObjectsChanged));
    change.announce(managedObjectsChanged);
    // Records the accesses that were asked for, not those added by widened().
    change.recordSuccess(requested);
}

void UserGroupManagerImpl::deregisterPolicy(const SecurityToken& token, const UserGroupName& group,
                                            const AccessPolicySeq& policies) const
{
    SMAuditObject audit(token, L"deregisterAccessPolicy", Nerbaudit::Major);
    auditedPolicyChange(audit, "UserGroupManagerImpl::deregisterPolicy",
                        [&] { do_deregisterPolicy(token, group, policies, audit); });
}

void UserGroupManagerImpl::do_deregisterPolicy(const SecurityToken& token, const UserGroupName& group,
                                               const AccessPolicySeq& policies, SMAuditObject& audit)
{
    PolicyChange change(token, group, policies.length(), false, audit);

    const WriteGuard guard(ConfigMutex);
    const std::int32_t groupID = change.confirmGroup();
    AccessIDs requested;
    // The classes for which the managed right itself is taken away. They are passed to the store,
    // and they decide whether the managed objects count as changed.
    std::set<std::wstring> lostClasses;
    for (const auto& [classType, className, accessName] : policies) {
        const auto access = StaticTypeCacheSingleton::instance()->getAccessType(
            SecurityObjType::getIClassType(classType), className.in(), accessName.in());
        // An unknown access is passed over and the rest go on: of three policies with one unknown,
        // two are deregistered.
        if (!access) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_deregisterPolicy>>%ls has no access %ls", className,
                     accessName);
            continue;
        }
        requested.insert(access->getAccessID());
        if (access->getAccessName() == SMGlobalInfo::getManagedRight()) {
            lostClasses.insert(className.in());
        }
    }
    // Takes the dependent accesses along, so that none remains whose basis is gone. The requested
    // set is kept apart for the audit record.
    AccessIDs revoked = change.widened(requested);
    change.requireStored(MOTypeAccessMgrSingleton::instance()->deregMOTypeAccess(groupID, revoked, lostClasses));
    change.announce(!lostClasses.empty());
    change.recordSuccess(requested);
}

} // namespace Nerbsm
