#include <optional>

#include "db/engine/EngineCall.h"
#include "runtime/records/AccessModel.h"
#include "runtime/records/DomainSO.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

using Nerb::Sql::Row;

StaticTypeCache& catalogue()
{
    return *StaticTypeCacheSingleton::instance();
}

SecurityStaticType staticTypeOf(const SOType& type)
{
    SecurityStaticType described{};
    described.classType = SecurityObjType::getCClassType(type.getClassType());
    described.className = type.getClassName().c_str();
    return described;
}

void setAccess(SecurityStaticType& described, const AccessType& access)
{
    described.accessID = access.getAccessID();
    described.accessBit = access.getAccessBit();
}

SecurityStaticType staticTypeOf(const AccessType& access)
{
    SecurityStaticType described = staticTypeOf(access.getSOType());
    described.accessName = access.getAccessName().c_str();
    setAccess(described, access);
    return described;
}

/// From (class type, class name, access name, view text, description).
std::optional<StaticTypeViewInfo> viewOf(const Row& row)
{
    const std::int32_t storedType = row.int32(0);
    const std::wstring className = row.wstring(1);
    const std::wstring accessName = row.wstring(2);
    const SMGlobalInfo::SOClassType classType = SMGlobalInfo::getSOClassType(storedType);
    const bool isAccess = accessName != SMGlobalInfo::StaticTypeCCharWstr;
    if (classType != storedType) {
        SM_TRACE(Failure, "SMDBEngine::queryStaticViewInfoByClassName>>unknown so class type");
        return std::nullopt;
    }
    if (!isAccess && className == SMGlobalInfo::StaticTypeCCharWstr) {
        SM_TRACE(Failure, "SMDBEngine::queryStaticViewInfoByClassName>>not needed view type");
        return std::nullopt;
    }

    StaticTypeViewInfo view{};
    view.viewType = isAccess ? ACCESS_VIEW : CLASS_VIEW;
    view.staticType.classType = SecurityObjType::getCClassType(classType);
    view.staticType.className = className.c_str();
    view.staticType.operationName = SMGlobalInfo::StaticTypeCCharWstr.c_str();
    view.staticType.accessName = accessName.c_str();
    view.viewInfo = row.wstring(3).c_str();
    view.viewDesc = row.wstring(4).c_str();
    if (isAccess && !catalogue().resolveAccess(view.staticType)) {
        SM_TRACE(Failure,
                 "SMDBEngine::queryStaticViewInfoByClassName>>unknown access type, so class type : %d, "
                 "so class name: %ls, access name: %ls",
                 classType, className, accessName);
    }
    return view;
}

struct StoredEdge {
    std::int32_t sourceClassID = 0;
    std::wstring sourceKey;
    std::int32_t sourceKind = 0;
    std::int32_t targetClassID = 0;
    std::wstring targetKey;
    std::int32_t targetKind = 0;
    std::int32_t relationType = 0;
};

std::optional<AccessViewNodeRelation> resolve(const StoredEdge& edge)
{
    const auto refuse = [](const char* reason, const auto& value) {
        SM_TRACE(Failure, "SMDBEngine::queryAccessViewNodeRelation>>%s", Nerb::formatTrace(reason, {value}));
        return std::nullopt;
    };
    const auto source = catalogue().getSOType(edge.sourceClassID);
    const auto target = catalogue().getSOType(edge.targetClassID);
    if (edge.relationType != EAccessViewNodeRelation::AVNRT_CONTAIN) {
        return refuse("unknown reltype %d", edge.relationType);
    }
    if (edge.sourceKind != EAccessViewNodeRelation::ACCESS_VIEW_NODE_ID) {
        return refuse("unknown access view node type (S) %d", edge.sourceKind);
    }
    if (!source) {
        return refuse("unknown access view node type %d(S)", edge.sourceClassID);
    }
    if (!target) {
        return refuse("unknown access view node type %d(T)", edge.targetClassID);
    }

    AccessViewNodeRelation relation{VIEW_NODE_CONTAINS,
                                    {STRUCTURE_VIEW_NODE, staticTypeOf(*source), {}},
                                    {STRUCTURE_VIEW_NODE, staticTypeOf(*target), {}}};
    relation.source.id = edge.sourceKey.c_str();
    relation.target.id = edge.targetKey.c_str();
    if (edge.targetKind != EAccessViewNodeRelation::ACCESS_VIEW_NODE_ID) {
        const auto access = catalogue().getAccessType(target->getClassType(), target->getClassName(), edge.targetKey);
        if (!access) {
            return refuse("unknown access type: %ls ", edge.targetKey);
        }
        relation.target.structureType = STRUCTURE_ACCESS;
        setAccess(relation.target.staticType, *access);
    }
    return relation;
}

void addResolved(AccessDependencies& dependencies, const SimpleAccRel& ids)
{
    const auto source = catalogue().getAccessType(ids.sourceID);
    const auto target = catalogue().getAccessType(ids.targetID);
    if (!source || !target) {
        SM_TRACE(Failure, "SMDBEngine::queryAccessRelation>>unknown so class name");
        return;
    }
    dependencies.byTargetClass[target->getSOType().getTypeID()].push_back(ids);
    dependencies.relations.push_back({DEPEND_ON_SAME_SO, staticTypeOf(*source), staticTypeOf(*target)});
}

EngineStatus readID(std::string_view method, const std::string& className, const std::wstring& accessName,
                    std::int32_t& id)
{
    return Engine::readValue(method, id,
                             "select ID from tbl_StaticTypeTable "
                             "where SOClassName = :1 and AccessName = :2 and OperationName = '*' order by ID desc",
                             className, accessName);
}

} // namespace

EngineStatus SMDBEngine::getSOTypeAndAccessBitFromStaticInfo(const std::string& className,
                                                             const std::string& accessName, std::int32_t& classType,
                                                             std::int32_t& accessBit, ID& accessID)
{
    return Engine::run("SMDBEngine::getSOTypeAndAccessBitFromStaticInfo", [&](Db& db) {
        for (const Row row : db.query("select SOClassType, AccessBit, ID from tbl_StaticTypeTable "
                                      "where SOClassName = :1 and AccessName = :2 and OperationName = '*' order by ID",
                                      className, accessName)) {
            row.into(classType, accessBit, accessID);
        }
    });
}

EngineStatus SMDBEngine::getIDfromStaticTypeTable(const std::string& className, ID& classID)
{
    return readID("SMDBEngine::getStaticInfoBySOClassNameAndAceessName", className, SMGlobalInfo::StaticTypeCCharWstr,
                  classID);
}

EngineStatus SMDBEngine::getManageRightAccessID(const std::string& className, ID& accessID)
{
    return readID("SMDBEngine::getManageRightAccessID", className, SMGlobalInfo::getManagedRight(), accessID);
}

EngineStatus SMDBEngine::updateSOTypeID(ID oldClassID, ID newClassID)
{
    return Engine::update("SMDBEngine::updateSOTypeID", STATUS_UNKNOWN_USER,
                          "update tbl_AccessRec set SOTypeID = :2 where SOTypeID = :1", oldClassID, newClassID);
}

EngineStatus SMDBEngine::getAllCommandAccessMapInfo(std::vector<S_CommandAccessMap>& relations)
{
    relations.clear();
    return Engine::run("SMDBEngine::getAllCommandAccessMapInfo", [&](Db& db) { relations = readCommandAccessMap(db); });
}

EngineStatus SMDBEngine::queryAllIDs(std::map<AccessKey, ID>& idByKey, std::map<ID, AccessKey>& keyByID)
{
    idByKey.clear();
    keyByID.clear();
    return Engine::run("SMDBEngine::queryAllIDs", [&](Db& db) {
        for (const Row row :
             db.query("select SOClassType, SOClassName, AccessName, ID from tbl_StaticTypeTable where "
                      "OperationName = '*' and AuditCategory = '*' and AccessName <> '*' order by ID")) {
            const AccessKey key{row.int32(0), row.wstring(1), row.wstring(2)};
            idByKey[key] = row.int32(3);
            keyByID[row.int32(3)] = key;
        }
    });
}

SMDBResult SMDBEngine::queryAccessViewNodeNew(std::vector<AccessViewNode>& nodes)
{
    nodes.clear();
    const NerbAutoTransaction db(GetDBSource(), "SMDBEngine::queryAccessViewNodeNew");
    if (!db->isConnected()) {
        SM_TRACE(Failure, "SMDBEngine::queryAccessViewNodeNew>>database error connection invalid");
        return SMDBResult::dbError("database error connection invalid");
    }
    try {
        for (const Row row : db->query("select ViewNodeSOClassID, ViewNodeID, ViewNodeName, ViewNodeDesc "
                                       "from tbl_AccessViewNodeTable")) {
            const auto type = catalogue().getSOType(row.int32(0));
            if (!type) {
                SM_TRACE(Failure, "SMDBEngine::queryAccessViewNodeNew>>unknown so type %d", row.int32(0));
                continue;
            }
            AccessViewNode& node = nodes.emplace_back();
            node.staticType = staticTypeOf(*type);
            node.viewNodeID = row.wstring(1).c_str();
            node.viewNodeName = row.wstring(2).c_str();
            node.viewNodeDesc = row.wstring(3).c_str();
        }
        return SMDBResult::success();
    } catch (const SAException& error) {
        ErrorMessage("SMDBEngine::queryAccessViewNodeNew", error);
        return SMDBResult::dbError(error.ErrText());
    }
}

EngineStatus SMDBEngine::queryStaticViewInfoByClassName(const std::set<std::wstring>& classNames,
                                                        std::map<std::wstring, std::vector<StaticTypeViewInfo>>& views)
{
    if (classNames.empty()) {
        SM_TRACE(Progress, "SMDBEngine::queryStaticViewInfoByClassName>>soclassNameSet is empty, query all");
    }
    return Engine::run("SMDBEngine::queryStaticViewInfoByClassName", [&](Db& db) {
        for (const Row row :
             db.query("select SOClassType, SOClassName, AccessName, ViewInfo, ViewDesc from tbl_StaticTypeViewTable "
                      "where OperationName = '*' and (:1 = 0 or SOClassName in (:2))",
                      classNames.size(), classNames)) {
            if (const auto view = viewOf(row)) {
                views[row.wstring(1)].push_back(*view);
            }
        }
    });
}

EngineStatus SMDBEngine::queryAccessViewNodeRelation(const IDs& classIDs,
                                                     std::vector<AccessViewNodeRelation>& relations)
{
    if (classIDs.empty()) {
        SM_TRACE(Progress, "SMDBEngine::queryAccessViewNodeRelation>>soclassID is empty, query all");
    }
    return Engine::run("SMDBEngine::queryAccessViewNodeRelation", [&](Db& db) {
        for (const Row row :
             db.query("select distinct SrcViewNodeSOClassID, SrcViewNodeKey, SrcViewNodeACFlag, TarViewNodeSOClassID, "
                      "TarViewNodeKey, TarViewNodeACFlag, ViewNodeRelationType from tbl_AccessViewNodeRelTable "
                      "where :1 = 0 or SrcViewNodeSOClassID in (:2) or TarViewNodeSOClassID in (:2)",
                      classIDs.size(), classIDs)) {
            StoredEdge edge;
            row.into(edge.sourceClassID, edge.sourceKey, edge.sourceKind, edge.targetClassID, edge.targetKey,
                     edge.targetKind, edge.relationType);
            if (const auto relation = resolve(edge)) {
                relations.push_back(*relation);
            }
        }
    });
}

EngineStatus SMDBEngine::queryAccessRelation(const std::set<ID>& accessIDs, AccessDependencies& dependencies)
{
    if (accessIDs.empty()) {
        SM_TRACE(Progress, "SMDBEngine::queryAccessRelation>>accessIDVec is empty, query all");
    }
    return Engine::run("SMDBEngine::queryAccessRelation", [&](Db& db) {
        for (const auto& [source, target, relationType] :
             db.rows<ID, ID, std::int32_t>("select SrcID, TarID, RelationType from tbl_StaticTypeRelationTable")) {
            if (accessIDs.empty() || (accessIDs.contains(source) && accessIDs.contains(target))) {
                dependencies.sourcesByTarget[target].insert(source);
                dependencies.targetsBySource[source].insert(target);
            }
            if (relationType != EAccessRelation::ART_DEPEND_ON_SAMESO) {
                SM_TRACE(Failure, "SMDBEngine::queryAccessRelation>>unknown relation type");
                return STATUS_UNKNOWN_RELATION_TYPE;
            }
            addResolved(dependencies, {source, target});
        }
        return STATUS_OK;
    });
}

std::vector<S_CommandAccessMap> readCommandAccessMap(Db& db)
{
    std::vector<S_CommandAccessMap> relations;
    for (const Row row : db.query("select ObjectTID, ObjectSubTID, CmdID, SOClassType, SOClassName, AccessName "
                                  "from tbl_CommandAccessMap")) {
        S_CommandAccessMap& relation = relations.emplace_back();
        row.into(relation.ObjectTID, relation.ObjectSubTID, relation.CmdID, relation.SOClassType, relation.SOClassName,
                 relation.AccessName);
    }
    return relations;
}

} // namespace Nerbsm
