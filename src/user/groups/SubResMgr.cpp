#include "user/groups/SubResMgr.h"

#include <algorithm>

#include "db/core/CacheEdit.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"

namespace Nerbsm {
namespace {

using SubResources = SubResMgr::SubResources;

std::vector<SMGroupSubResAccRel> getActualGroupSubResAcc(std::int32_t groupID, const std::string& oid,
                                                         const SubResources& subResources)
{
    std::vector<SMGroupSubResAccRel> rights;
    for (const auto& [type, subResOIDs] : subResources) {
        for (const std::string& subResOID : subResOIDs) {
            rights.push_back({.groupID = groupID, .soOID = oid, .subResOID = subResOID, .subResType = type});
        }
    }
    return rights;
}

bool erase(SubResources& held, const std::string& subResOID, std::int32_t type)
{
    const auto ofType = held.find(type);
    return ofType != held.end() && ofType->second.erase(subResOID) > 0;
}

void eraseOfEveryType(SubResources& held, const std::string& subResOID)
{
    for (auto& [type, subResOIDs] : held) {
        subResOIDs.erase(subResOID);
    }
}

/// Forgets the types, and then the object, of which nothing is held any more.
void prune(std::map<std::string, SubResources>& objects, const std::string& oid)
{
    SubResources& held = objects[oid];
    std::erase_if(held, [](const auto& ofType) { return ofType.second.empty(); });
    if (held.empty()) {
        objects.erase(oid);
    }
}

} // namespace

SubResources SubResMgr::byType(const SubResAccInfoSeq& items)
{
    SubResources subResources;
    for (const SubResAccInfo& item : items) {
        subResources[item.subResType].emplace(item.subResOID.in());
    }
    return subResources;
}

EngineStatus SubResMgr::loadSubResByUsergroupID(std::int32_t groupID)
{
    if (const ReadGuard guard(m_lock); m_groups.contains(groupID)) {
        return STATUS_OK;
    }
    Rights rights;
    if (SMDBEngine::getSubResByUsergroupID(groupID, rights) != STATUS_OK) {
        SM_TRACE(Failure, "SubResMgr::loadSubResByUsergroupID>>cannot read the rights of group %d", groupID);
        return STATUS_ERR;
    }
    Objects objects;
    for (const SMGroupSubResAccRel& right : rights) {
        objects[right.soOID][right.subResType].insert(right.subResOID);
    }
    // Whoever loaded the group meanwhile may have changed it since: that entry stays.
    CacheEdit edit(m_lock);
    edit.remember(m_groups, groupID);
    m_groups.emplace(groupID, std::move(objects));
    return STATUS_OK;
}

const SubResources* SubResMgr::find(std::int32_t groupID, const std::string& oid) const
{
    const auto group = m_groups.find(groupID);
    if (group == m_groups.end()) {
        return nullptr;
    }
    const auto object = group->second.find(oid);
    return object == group->second.end() ? nullptr : &object->second;
}

bool SubResMgr::holds(std::int32_t groupID, const std::string& oid, const std::string& subResOID,
                      std::int32_t type) const
{
    const ReadGuard guard(m_lock);
    const SubResources* held = find(groupID, oid);
    return held && held->contains(type) && held->at(type).contains(subResOID);
}

bool SubResMgr::checkGroupSubResAcc(std::int32_t groupID, const std::string& oid, const std::string& subResOID,
                                    std::int32_t type)
{
    return loadSubResByUsergroupID(groupID) == STATUS_OK && holds(groupID, oid, subResOID, type);
}

std::set<std::string> SubResMgr::queryGroupSubRes(std::int32_t groupID, const std::string& oid, std::int32_t type)
{
    loadSubResByUsergroupID(groupID);
    const ReadGuard guard(m_lock);
    std::set<std::string> found;
    if (const SubResources* held = find(groupID, oid)) {
        for (const auto& [heldType, subResOIDs] : *held) {
            if (type == kEveryType || type == heldType) {
                found.insert(subResOIDs.begin(), subResOIDs.end());
            }
        }
    }
    if (found.empty()) {
        SM_TRACE(Progress, "SubResMgr::queryGroupSubRes>>group %d holds nothing of type %d on %s", groupID, type, oid);
    }
    return found;
}

EngineStatus SubResMgr::allocateGroupSubRes(std::int32_t groupID, const std::string& oid, const SubResources& added,
                                            const SubResources& removed)
{
    auto_transaction transaction;
    if (!transaction.started() || loadSubResByUsergroupID(groupID) != STATUS_OK) {
        return STATUS_ERR;
    }
    Rights missing = getActualGroupSubResAcc(groupID, oid, added);
    std::erase_if(missing, [&](const auto& right) { return holds(groupID, oid, right.subResOID, right.subResType); });
    return store(transaction, missing, getActualGroupSubResAcc(groupID, oid, removed));
}

EngineStatus SubResMgr::copyGroupSubRes(const std::vector<SMGroupSubResAccRel>& rights)
{
    // The groups are loaded first: a check that loaded one between the copy and its commit would miss the new rows.
    auto_transaction transaction;
    const auto isLoaded = [this](const auto& right) { return loadSubResByUsergroupID(right.groupID) == STATUS_OK; };
    if (!transaction.started() || !std::ranges::all_of(rights, isLoaded)) {
        return STATUS_ERR;
    }
    return store(transaction, rights, {});
}

EngineStatus SubResMgr::store(auto_transaction& transaction, const Rights& added, const Rights& removed)
{
    if (SMDBEngine::allocateGroupSubRes(added, removed) != STATUS_OK) {
        SM_TRACE(Failure, "SubResMgr::allocateGroupSubRes>>cannot store the rights");
        return STATUS_ERR;
    }
    apply(added, removed);
    return transaction.commit().succeeded() ? STATUS_OK : STATUS_ERR;
}

void SubResMgr::apply(const Rights& added, const Rights& removed)
{
    CacheEdit edit(m_lock);
    std::set<std::int32_t> remembered;
    const auto objectsOf = [&](std::int32_t groupID) -> Objects& {
        if (remembered.insert(groupID).second) {
            edit.remember(m_groups, groupID);
        }
        return m_groups[groupID];
    };
    for (const SMGroupSubResAccRel& right : added) {
        objectsOf(right.groupID)[right.soOID][right.subResType].insert(right.subResOID);
    }
    for (const SMGroupSubResAccRel& right : removed) {
        Objects& objects = objectsOf(right.groupID);
        eraseOfEveryType(objects[right.soOID], right.subResOID);
        prune(objects, right.soOID);
    }
}

void SubResMgr::forgetGroups()
{
    const WriteGuard guard(m_lock);
    m_groups.clear();
}

void SubResMgr::deleteSubResByGroupIDInCache(std::int32_t groupID)
{
    CacheEdit edit(m_lock);
    edit.remember(m_groups, groupID);
    m_groups.erase(groupID);
}

void SubResMgr::deleteSubResByGroupAndSoOIDInCache(std::int32_t groupID, const std::string& oid)
{
    CacheEdit edit(m_lock);
    if (find(groupID, oid)) {
        rememberObject(edit, groupID, oid);
        m_groups[groupID].erase(oid);
    }
}

void SubResMgr::rememberObject(CacheEdit& edit, std::int32_t groupID, const std::string& oid)
{
    if (edit.isUndoable()) {
        edit.onUndo([this, groupID, oid, held = *find(groupID, oid)] { m_groups[groupID][oid] = held; });
    }
}

void SubResMgr::changeHolders(const std::string& oid, const std::function<void(SubResources&)>& change)
{
    CacheEdit edit(m_lock);
    for (auto& [groupID, objects] : m_groups) {
        if (const auto object = objects.find(oid); object != objects.end()) {
            rememberObject(edit, groupID, oid);
            change(object->second);
            prune(objects, oid);
        }
    }
}

void SubResMgr::deleteSubResBySoOIDInCache(const std::string& oid)
{
    changeHolders(oid, [](SubResources& held) { held.clear(); });
}

void SubResMgr::deleteSubRes(const std::string& oid, const std::vector<std::string>& subResOIDs)
{
    changeHolders(oid, [&](SubResources& held) {
        for (const std::string& subResOID : subResOIDs) {
            eraseOfEveryType(held, subResOID);
        }
    });
}

void SubResMgr::deleteSubResWithType(const std::string& oid, const std::vector<std::string>& subResOIDs,
                                     const std::vector<std::int32_t>& types)
{
    changeHolders(oid, [&](SubResources& held) {
        for (std::size_t i = 0; i < std::min(subResOIDs.size(), types.size()); ++i) {
            erase(held, subResOIDs[i], types[i]);
        }
    });
}

void SubResMgr::updateSubRes(const std::string& oid, const SMSubResAccInfo& from, const SMSubResAccInfo& to)
{
    changeHolders(oid, [&](SubResources& held) {
        if (erase(held, from.subResOID, from.subResType)) {
            held[to.subResType].insert(to.subResOID);
        }
    });
}

} // namespace Nerbsm
