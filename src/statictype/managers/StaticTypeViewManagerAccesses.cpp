// Dependencies between accesses, and the tree in which the accesses of a class are shown.

#include <span>

#include "db/mappers/SMDBAccessRelationManager.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/records/AccessModel.h"
#include "runtime/records/DomainSO.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"
#include "statictype/managers/CatalogueChange.h"
#include "statictype/managers/StaticTypeViewManagerImpl.h"

namespace Nerbsm {
namespace {

using SOClassType = SMGlobalInfo::SOClassType;

SMDBAccessRelationManager& mapper()
{
    return *SMDBAccessRelationManagerSingleton::instance();
}

const StaticTypeCache& catalogue()
{
    return *StaticTypeCacheSingleton::instance();
}

/// A row that exists already, or does not, is no failure.
void throwOnDBError(const SMDBResult& result)
{
    if (result.getResult() == SMGlobalInfo::DBERROR) {
        SMManagerBase::handleSMDBResult(result);
    }
}

void requireClass(const char* operation, SOClassType classType, const std::wstring& className)
{
    if (!catalogue().getSOType(classType, className)) {
        SM_TRACE(Failure, "%s>>input SOClassType: %d SOClassName: %ls not exist, throw exception! ", operation,
                 classType, className);
        throw SM_UNKNOWN_SO_CLASS();
    }
}

template <class Relation>
void requireClassesOfEnds(const char* operation, const Relation& relation)
{
    const auto require = [&](const char* end, SOClassType classType, const std::wstring& className) {
        if (!catalogue().getSOType(classType, className)) {
            SM_TRACE(Failure, "%s>>%s SOClass: %ls not exist, throw exception! ", operation, end, className);
            throw SM_UNKNOWN_SO_CLASS();
        }
    };
    require("source", relation.getSSOType(), relation.getSSOName());
    require("target", relation.getTSOType(), relation.getTSOName());
}

void requireAccessesOfEnds(const char* operation, const EAccessRelation& relation)
{
    const auto require = [&](const char* end, SOClassType classType, const std::wstring& className,
                             const std::wstring& access) {
        if (!catalogue().getAccessType(classType, className, access)) {
            SM_TRACE(Failure, "%s>>%s SOClass: %ls access: %ls not exist, throw exception! ", operation, end, className,
                     access);
            throw SM_UNKNOWN_SO_CLASS_ACCESSID();
        }
    };
    require("source", relation.getSSOType(), relation.getSSOName(), relation.getSAccessID());
    require("target", relation.getTSOType(), relation.getTSOName(), relation.getTAccessID());
}

void addDependency(const char* operation, const EAccessRelation& relation)
{
    requireClassesOfEnds(operation, relation);
    if (relation.getSSOName() != relation.getTSOName()) {
        SM_TRACE(Failure, "%s>>source SOClass: %ls not ecqure target SOClass: %ls, throw exception! ", operation,
                 relation.getSSOName(), relation.getTSOName());
        throw SM_UNKNOWN_ACCESSRELATION();
    }
    requireAccessesOfEnds(operation, relation);
    throwOnDBError(mapper().addAccessRelation(relation, kTransaction));
}

void removeDependency(const char* operation, const EAccessRelation& relation)
{
    requireClassesOfEnds(operation, relation);
    requireAccessesOfEnds(operation, relation);
    throwOnDBError(mapper().deleteAccessRelation(relation, kTransaction));
}

/// In any class.
bool viewNodeExists(const std::wstring& viewNodeID)
{
    bool exists = false;
    throwOnDBError(mapper().checkAccessViewNodeID(viewNodeID, kTransaction, exists));
    return exists;
}

void addViewNode(const char* operation, const EAccessViewNode& node)
{
    requireClass(operation, node.getSOType(), node.getSOName());
    throwOnDBError(mapper().addAccessViewNode(node, kTransaction));
}

void removeViewNode(const char* operation, const EAccessViewNode& node)
{
    requireClass(operation, node.getSOType(), node.getSOName());
    if (!viewNodeExists(node.getViewNodeID())) {
        SM_TRACE(Failure, "%s>>view node: %ls not exist, throw exception! ", operation, node.getViewNodeID());
        throw SM_UNKNOWN_ACCESSVIEWNODE();
    }
    throwOnDBError(mapper().deleteAccessViewNode(node, kTransaction));
}

/// An edge leads from a view node to a view node or an access of the same class.
void checkEdge(const char* operation, const EAccessViewNodeRelation& edge)
{
    requireClassesOfEnds(operation, edge);
    if (edge.getSSOName() != edge.getTSOName() ||
        edge.getSStructureType() != EAccessViewNodeRelation::ACCESS_VIEW_NODE_ID) {
        SM_TRACE(Progress, "*******name not equal or SS is 2");
        throw SM_UNKNOWN_ACCESSVIEWNODERELATION();
    }
    const bool toAccess = edge.getTStructureType() == EAccessViewNodeRelation::ACCESS_ID;
    if (toAccess && !catalogue().getAccessType(edge.getTSOType(), edge.getTSOName(), edge.getTID())) {
        SM_TRACE(Progress, "*******Accessid not exist");
        throw SM_UNKNOWN_ACCESSVIEWNODERELATION();
    }
    if (!viewNodeExists(edge.getSID()) || (!toAccess && !viewNodeExists(edge.getTID()))) {
        throw SM_UNKNOWN_ACCESSVIEWNODERELATION();
    }
}

void addEdge(const char* operation, const EAccessViewNodeRelation& edge)
{
    checkEdge(operation, edge);
    throwOnDBError(mapper().addAccessViewNodeRelation(edge, kTransaction));
    SM_TRACE(Progress, "Check access relation view node  8");
}

void removeEdge(const char* operation, const EAccessViewNodeRelation& edge)
{
    SM_TRACE(Progress, "Check access relation view node ");
    checkEdge(operation, edge);
    SM_TRACE(Progress, "Check RelationType");
    throwOnDBError(mapper().deleteAccessViewNodeRelation(edge, kTransaction));
}

/// A change that applies `step` to each element of its request, converted to a `Record`.
template <class... Passed, class Record>
void changeEach(const char* operation, const wchar_t* eventText, const auto& request,
                void (*step)(const char*, const Record&))
{
    guardedViewChange<Passed...>(operation, eventText, [&] {
        for (const auto& element : request) {
            step(operation, Record(element));
        }
    });
}

/// A query for the records of one class. `convert` is given each of them together with the class.
template <class Sequence, class Record>
Sequence* queryOfClass(const char* operation, const SecurityStaticType& type,
                       SMDBResult (SMDBAccessRelationManager::*read)(SOClassType, const std::wstring&,
                                                                     std::vector<Record>&, short),
                       const auto& convert)
{
    return guardedViewQuery<SM_DB_ERROR, SM_UNKNOWN_SO_CLASS>(operation, [&] {
        const SecurityObjType asked(type);
        requireClass(operation, asked.getClassType(), asked.getClassName());
        std::vector<Record> records;
        throwOnDBError((mapper().*read)(asked.getClassType(), asked.getClassName(), records, kNoTransaction));

        const SecurityStaticType owner{.classType = type.classType, .className = type.className};
        return new Sequence(
            toSequence<Sequence>(records, [&](const Record& record) { return convert(record, owner); }));
    });
}

AccessRelation toDependency(const EAccessRelation& stored, const SecurityStaticType& owner)
{
    SM_TRACE(Progress, "StaticTypeViewManagerImpl::queryAccessRelation>>Source Access:%ls, Target Access:%ls",
             stored.getSAccessID(), stored.getTAccessID());
    AccessRelation relation{DEPEND_ON_SAME_SO, owner, owner};
    relation.source.accessName = stored.getSAccessID().c_str();
    relation.target.accessName = stored.getTAccessID().c_str();
    return relation;
}

AccessViewNode toViewNode(const EAccessViewNode& stored, const SecurityStaticType& owner)
{
    return {owner, stored.getViewNodeID().c_str(), stored.getViewNodeName().c_str(), stored.getViewNodeDesc().c_str()};
}

AccessViewNodeRelation toEdge(const EAccessViewNodeRelation& stored, const SecurityStaticType& owner)
{
    const bool toNode = stored.getTStructureType() == EAccessViewNodeRelation::ACCESS_VIEW_NODE_ID;
    return {VIEW_NODE_CONTAINS,
            {STRUCTURE_VIEW_NODE, owner, stored.getSID().c_str()},
            {toNode ? STRUCTURE_VIEW_NODE : STRUCTURE_ACCESS, owner, stored.getTID().c_str()}};
}

} // namespace

void StaticTypeViewManagerImpl::registerAccessRelation(const AccessRelationSeq& relations) const
{
    changeEach<SM_UNKNOWN_SO_CLASS_ACCESSID, SM_UNKNOWN_ACCESSRELATION>(
        "StaticTypeViewManagerImpl::registerAccessRelation", L"register access relation", relations, addDependency);
}

void StaticTypeViewManagerImpl::deregisterAccessRelation(const AccessRelationSeq& relations) const
{
    changeEach<SM_UNKNOWN_SO_CLASS_ACCESSID>("StaticTypeViewManagerImpl::deregisterAccessRelation",
                                             L"deregister access relation", relations, removeDependency);
}

AccessRelationSeq* StaticTypeViewManagerImpl::queryAccessRelation(const SecurityStaticType& type) const
{
    return queryOfClass<AccessRelationSeq>("StaticTypeViewManagerImpl::queryAccessRelation", type,
                                           &SMDBAccessRelationManager::queryAccessRelation, toDependency);
}

void StaticTypeViewManagerImpl::registerAccessViewNode(const AccessViewNodeSeq& nodes) const
{
    changeEach("StaticTypeViewManagerImpl::registerAccessViewNode", L"register access view node", nodes, addViewNode);
}

void StaticTypeViewManagerImpl::deregisterAccessViewNode(const AccessViewNode& node) const
{
    changeEach<SM_UNKNOWN_ACCESSVIEWNODE>("StaticTypeViewManagerImpl::deregisterAccessViewNode",
                                          L"deregister access view node", std::span(&node, 1), removeViewNode);
}

AccessViewNodeSeq* StaticTypeViewManagerImpl::queryAccessViewNode(const SecurityStaticType& type) const
{
    return queryOfClass<AccessViewNodeSeq>("StaticTypeViewManagerImpl::queryAccessViewNode", type,
                                           &SMDBAccessRelationManager::queryAccessViewNode, toViewNode);
}

void StaticTypeViewManagerImpl::registerAccessViewNodeRelation(const AccessViewNodeRelationSeq& relations) const
{
    changeEach<SM_UNKNOWN_ACCESSVIEWNODERELATION>("StaticTypeViewManagerImpl::registerAccessViewNodeRelation",
                                                  L"register access view node relation", relations, addEdge);
}

void StaticTypeViewManagerImpl::deregisterAccessViewNodeRelation(const AccessViewNodeRelationSeq& relations) const
{
    changeEach<SM_UNKNOWN_ACCESSVIEWNODERELATION>("StaticTypeViewManagerImpl::deregisterAccessViewNodeRelation",
                                                  L"deregister access view node relation", relations, removeEdge);
}

AccessViewNodeRelationSeq* StaticTypeViewManagerImpl::queryAccessViewNodeRelation(const SecurityStaticType& type) const
{
    return queryOfClass<AccessViewNodeRelationSeq>("StaticTypeViewManagerImpl::queryAccessViewNodeRelation", type,
                                                   &SMDBAccessRelationManager::queryAccessViewNodeRelation, toEdge);
}

void StaticTypeViewManagerImpl::queryAllAccessView(AccessViewNodeSeq_out nodes,
                                                   AccessViewNodeRelationSeq_out nodeRelations,
                                                   AccessRelationSeq_out accessRelations) const
{
    guardedViewQuery("StaticTypeViewManagerImpl::queryAllAccessView", [&] {
        StaticTypeViewCacheSingleton::instance()->queryAllAccessView(allocate(nodes), allocate(nodeRelations),
                                                                     allocate(accessRelations));
    });
}

} // namespace Nerbsm
