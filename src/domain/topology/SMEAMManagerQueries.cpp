/*
 * Asks the inventory for NEs, subnets, types and relations and turns the answers into the
 * service's own records. Each query goes through `ask`, which folds an unreachable inventory and a
 * reported error into one failure. Full lists are read page by page with a handle, while details
 * are requested in batches of known DNs. Which subnets are kept depends on the unmanaged types
 * that `getNotManagedTypeID` stores, so that has to run before the subnets are read. `m_mutex`
 * guards those types and is not held during a call to the inventory.
 */
#include <algorithm>

#include "domain/topology/SMEAMManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"

namespace Nerbsm {
namespace {

using Nerbeam::AttrTagSeq;
using Nerbeam::DNSeq;

// Limits both a page of an answer and the number of DNs in one detail request.
constexpr std::int32_t kPageSize = 2000;
constexpr std::int32_t kWholeSubtree = -1024;
// Sent with the list and detail queries for NEs, but not by `queryOneNE`, which therefore also
// finds an NE that is not registered.
constexpr const char* kRegistered = "secu_reg != 0";
/// The status of a call while no inventory is installed.
constexpr std::int32_t kNoInventory = -1;

/// The trace lines of a call: when it does not reach the element manager, and when that reports a failure.
struct Failures {
    // Receives the status that the call returned, or `kNoInventory`.
    const char* unreached;
    // Receives the error that the inventory reported through its out argument.
    const char* refused;
};

/// Runs `call(inventory, error)`, and answers whether it succeeded.
template <class Call>
bool ask(const Failures& failures, Call call)
{
    IfSMEAMAPI* inventory = EAMAPISingleton::instance();
    std::int32_t error = 0;
    // A status other than 0 means that the call did not get through, so `error` is not looked at
    // in that case.
    if (const std::int32_t status = inventory ? call(*inventory, error) : kNoInventory) {
        SM_TRACE(Failure, failures.unreached, status);
        return false;
    }
    if (error != 0) {
        SM_TRACE(Failure, failures.refused, error);
    }
    return error == 0;
}

// With an empty `dns` it asks for all registered NEs. `handle` serves to fetch the following
// pages.
bool queryNEs(const Failures& failures, const DNSeq& dns, Nerbeam::NESeq& page, std::int64_t& handle)
{
    return ask(failures, [&](IfSMEAMAPI& inventory, std::int32_t& error) {
        return inventory.QueryNE(dns, toSequence<AttrTagSeq>({"dn", "secu_class", "label"}), kRegistered, kPageSize,
                                 page, handle, error);
    });
}

// One DN yields at most one record, so a page of 1 is enough and the handle is dropped.
bool queryOneNE(const Failures& failures, const std::string& dn, Nerbeam::NESeq& page)
{
    return ask(failures, [&](IfSMEAMAPI& inventory, std::int32_t& error) {
        std::int64_t handle = 0;
        return inventory.QueryNE(toSequence<DNSeq>({dn}), {}, "", 1, page, handle, error);
    });
}

bool querySubnets(const Failures& failures, const DNSeq& dns, Nerbeam::SubnetSeq& page, std::int64_t& handle)
{
    return ask(failures, [&](IfSMEAMAPI& inventory, std::int32_t& error) {
        return inventory.QuerySubnet(dns, toSequence<AttrTagSeq>({"dn", "label", "parent_sn", "type"}), "", kPageSize,
                                     page, handle, error);
    });
}

EAMNE recordOf(const Nerbeam::NE& ne)
{
    return {ne.dn.in(), ne.secu_class.in(), ne.label.in()};
}

/// The keys, a page at a time.
template <class Map>
std::vector<DNSeq> batchesOf(const Map& records)
{
    std::vector<DNSeq> batches;
    for (const auto& [dn, record] : records) {
        // A new batch starts when the last one is full: 4500 keys give batches of 2000, 2000 and
        // 500. An empty map gives none, so no query is sent and the reading succeeds.
        if (batches.empty() || batches.back().length() == kPageSize) {
            batches.emplace_back();
        }
        append(batches.back(), dn);
    }
    return batches;
}

/// Asks for the records of the map's keys a page at a time, and hands each page to `take`. False when a query failed;
/// `stopping` ends the reading early.
template <class Page, class Map, class Query, class Take, class Stop>
bool readDetails(const Map& records, const Failures& failures, Query query, Take take, Stop stopping)
{
    // All keys are copied into the batches before the first query, so `take` may write to the very
    // map that is being read.
    for (const DNSeq& dns : batchesOf(records)) {
        Page page;
        // The handle is not followed up, because a batch never holds more DNs than fit on one
        // page.
        if (std::int64_t handle = 0; !query(failures, dns, page, handle)) {
            return false;
        }
        // A page that arrives while the service is stopping is discarded, and the reading still
        // counts as successful.
        if (stopping()) {
            break;
        }
        take(page);
    }
    return true;
}

// The mere presence of the feature `managedflag` makes a type unmanaged, contrary to what its name
// suggests. Its value is not examined.
bool isUnmanaged(const Nerbeam::TypeInfo& type)
{
    for (const Nerbeam::FeatureInfo& feature : type.features) {
        SM_TRACE(Progress, "SMEAMManager::getNotManagedTypeID>>feature name is %s", feature.name);
        if (std::string_view(feature.name) == "managedflag") {
            return true;
        }
    }
    return false;
}

} // namespace

bool SMEAMManager::isEAMAvailable()
{
    IfSMEAMAPI* inventory = EAMAPISingleton::instance();
    return inventory && inventory->IsEAMAvailable();
}

std::int32_t SMEAMManager::getNEs(NEMap& nes) const
{
    constexpr Failures kFirst{"SMEAMManager::getNEs>>some err when invoke EAM::QueryNE, reason:%d",
                              "SMEAMManager::getNEs>>QueryNE failed!"};
    constexpr Failures kNext{"SMEAMManager::getNEs>>some err when invoke EAM::QueryNENext, reason:%d",
                             "SMEAMManager::getNEs>>QueryNeNext failed!"};
    Nerbeam::NESeq page;
    std::int64_t handle = 0;
    bool answered = queryNEs(kFirst, {}, page, handle);
    // Ends on a failure, an empty page, a stop of the service or a handle of 0. After a stop the
    // result is 0 although the map may be incomplete, so callers must not conclude from 0 alone
    // that a missing NE is gone.
    while (answered && page.length() > 0 && !isStopping()) {
        for (const Nerbeam::NE& ne : page) {
            // `emplace` keeps a record that the map already holds, whereas `getNEDetail`
            // overwrites it.
            nes.emplace(ne.dn.in(), recordOf(ne));
        }
        if (handle == 0) {
            break;
        }
        answered = ask(kNext, [&](IfSMEAMAPI& inventory, std::int32_t& error) {
            return inventory.QueryNENext(kPageSize, handle, page, error);
        });
    }
    return answered ? 0 : kFailed;
}

std::int32_t SMEAMManager::getNEDetail(NEMap& nes) const
{
    constexpr Failures kFailures{"SMEAMManager::getNEDetail>>some err when invoke EAM::QueryNE, reason:%d",
                                 "SMEAMManager::getNEDetail>>QueryNE failed!"};
    const auto take = [&](const Nerbeam::NESeq& page) {
        for (const Nerbeam::NE& ne : page) {
            // Only NEs in the answer are written. One that is no longer registered is filtered out
            // by the query and keeps its old record.
            nes[ne.dn.in()] = recordOf(ne);
        }
    };
    return readDetails<Nerbeam::NESeq>(nes, kFailures, queryNEs, take, isStopping) ? 0 : kFailed;
}

// The answer lets `getSNs` trace the subnets it leaves out; `getSNDetail` ignores it.
bool SMEAMManager::keepIfManaged(const Nerbeam::Subnet& subnet, SNMap& subnets) const
{
    const bool managed = isManagedType(subnet.subnetType);
    if (managed) {
        subnets[subnet.dn.in()] = {subnet.dn.in(), subnet.label.in(), subnet.parentDN.in()};
    }
    return managed;
}

std::int32_t SMEAMManager::getSNs(SNMap& subnets) const
{
    constexpr Failures kFirst{"SMEAMManager::getSNs>>fail to invoke EAM::QuerySubnet, reason:%d",
                              "SMEAMManager::getSNs>>QuerySubnet failed:%d"};
    constexpr Failures kNext{"SMEAMManager::getSNs>>fail to invoke EAM::QuerySubnetNext, reason:%d",
                             "SMEAMManager::getSNs>>QuerySubnetNext failed:%d"};
    Nerbeam::SubnetSeq page;
    std::int64_t handle = 0;
    bool answered = querySubnets(kFirst, {}, page, handle);
    // Unlike `getNEs`, this loop does not look for a stop of the service, so 0 means that the
    // pages were read to the end.
    while (answered && page.length() > 0) {
        for (const Nerbeam::Subnet& subnet : page) {
            if (!keepIfManaged(subnet, subnets)) {
                SM_TRACE(Progress, "SMEAMManager::getSNs>>The sn is not managed, dn is %s, typeID is %d", subnet.dn,
                         subnet.subnetType);
            }
        }
        if (handle == 0) {
            break;
        }
        answered = ask(kNext, [&](IfSMEAMAPI& inventory, std::int32_t& error) {
            return inventory.QuerySubnetNext(kPageSize, handle, page, error);
        });
    }
    return answered ? 0 : kFailed;
}

std::int32_t SMEAMManager::getSNDetail(SNMap& subnets) const
{
    constexpr Failures kFailures{"SMEAMManager::getSNDetail>>some err when invoke EAM::QuerySN, reason:%d",
                                 "SMEAMManager::getSNDetail>>QuerySN failed!"};
    const auto take = [&](const Nerbeam::SubnetSeq& page) {
        for (const Nerbeam::Subnet& subnet : page) {
            // A subnet whose type is unmanaged is skipped, so its record stays as the caller
            // supplied it.
            keepIfManaged(subnet, subnets);
        }
    };
    return readDetails<Nerbeam::SubnetSeq>(subnets, kFailures, querySubnets, take, isStopping) ? 0 : kFailed;
}

std::int32_t SMEAMManager::getNEInfo(const std::string& dn, EAMNE& ne) const
{
    constexpr Failures kFailures{"SMEAMManager::getNEInfo>>some err when invoke EAM::QueryNE, reason:%d.",
                                 "SMEAMManager::getNEInfo>>QueryNE failed."};
    Nerbeam::NESeq page;
    if (!queryOneNE(kFailures, dn, page)) {
        return kFailed;
    }
    // An unknown DN also ends with 0 and leaves `ne` untouched, so the result alone does not tell
    // whether the NE was found.
    if (page.length() > 0) {
        ne = recordOf(page[0]);
        SM_TRACE(Progress, "SMEAMManager::getNEInfo>>neDataList.length=%d, NEID=%s,label=%s.", page.length(), ne.dn,
                 ne.label);
    }
    return 0;
}

SMEAMManager::Existence SMEAMManager::isNEExist(const std::string& dn) const
{
    constexpr Failures kFailures{"SMEAMManager::isNEExist>>some err when invoke EAM::QueryNE, reason:%d",
                                 "SMEAMManager::isNEExist>>QueryNE failed!"};
    Nerbeam::NESeq page;
    if (!queryOneNE(kFailures, dn, page)) {
        // Kept apart from `Absent`, so that an unreachable inventory is not mistaken for an NE
        // that has vanished.
        return Existence::Unknown;
    }
    return page.length() > 0 ? Existence::Present : Existence::Absent;
}

// Types that are not known count as managed, and so does every type until `getNotManagedTypeID`
// has succeeded once. Must not be called by a thread that holds `m_mutex` for writing.
bool SMEAMManager::isManagedType(std::int32_t subnetTypeID) const
{
    const ReadGuard guard(m_mutex);
    return !m_unmanagedTypes.contains(subnetTypeID);
}

std::int32_t SMEAMManager::getNotManagedTypeID()
{
    constexpr Failures kFailures{
        "SMEAMManager::getNotManagedTypeID>>some err when invoke EAM::GetSubnetTypeInfo, reason:%d",
        "SMEAMManager::getNotManagedTypeID>>GetSubnetTypeInfo failed:%d"};
    Nerbeam::TypeInfoSeq types;
    const auto query = [&](IfSMEAMAPI& inventory, std::int32_t& error) {
        return inventory.GetSubnetTypeInfo({}, types, error);
    };
    if (!ask(kFailures, query)) {
        return kFailed;
    }
    // Locked only after the answer has arrived, so readers do not wait for the inventory. A failed
    // query returns earlier and leaves the previous types in force.
    const WriteGuard guard(m_mutex);
    // Starts afresh, so that a type which has lost the feature counts as managed again.
    m_unmanagedTypes.clear();
    for (const Nerbeam::TypeInfo& type : types) {
        if (isUnmanaged(type)) {
            m_unmanagedTypes.insert(type.subnetType);
        }
    }
    return 0;
}

std::int32_t SMEAMManager::getAllNodeRelation(Nerbeam::DNRelationSeq& relations)
{
    constexpr Failures kFailures{
        "SMEAMManager::getAllNodeRelation>>some err when invoke EAM::QueryRelationByDN, reason:%d",
        "SMEAMManager::getAllNodeRelation>>QueryRelationByDN failed!"};
    const auto query = [&](IfSMEAMAPI& inventory, std::int32_t& error) {
        return inventory.QueryRelationByDN(toSequence<DNSeq>({kRootDN}), kWholeSubtree, relations, error);
    };
    return ask(kFailures, query) ? 0 : kFailed;
}

} // namespace Nerbsm
