#include <optional>

#include "db/mappers/SMDBAccessRelationManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/AccessModel.h"
#include "runtime/records/DomainSO.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

using Nerb::Sql::arguments;

constexpr std::int32_t kContains = EAccessViewNodeRelation::AVNRT_CONTAIN;
constexpr std::int32_t kViewNode = EAccessViewNodeRelation::ACCESS_VIEW_NODE_ID;
constexpr std::int32_t kAccess = EAccessViewNodeRelation::ACCESS_ID;

std::optional<std::int32_t> classIDOf(SMGlobalInfo::SOClassType classType, const std::wstring& className,
                                      std::string_view operation, std::string_view complaint = "unknown so type")
{
    if (const auto type = StaticTypeCacheSingleton::instance()->getSOType(classType, className)) {
        return type->getTypeID();
    }
    SM_TRACE(Failure, "%s>>%s so class type : %d name:%ls", operation, complaint, classType, className);
    return std::nullopt;
}

/// The relation's row, in the order of the table; nothing when a class is unknown.
std::optional<Nerb::Sql::Arguments> rowOf(const EAccessViewNodeRelation& relation, std::string_view operation)
{
    const auto target = classIDOf(relation.getTSOType(), relation.getTSOName(), operation, "unknow access name(T)");
    if (!target) {
        return std::nullopt;
    }
    const auto source = classIDOf(relation.getSSOType(), relation.getSSOName(), operation, "unknow access name(S)");
    if (!source) {
        return std::nullopt;
    }
    return arguments(*source, relation.getSID(), relation.getSStructureType(), *target, relation.getTID(),
                     relation.getTStructureType(), kContains);
}

bool hasKnownClassType(const SOType& type)
{
    return type.getClassType() == SMGlobalInfo::MO || type.getClassType() == SMGlobalInfo::APP;
}

SecurityStaticType describe(const SOType& type)
{
    SecurityStaticType described{};
    described.classType = SecurityObjType::getCClassType(type.getClassType());
    described.className = type.getClassName().c_str();
    return described;
}

std::optional<AccessViewStructure> describeEnd(std::int32_t classID, const std::wstring& key,
                                               std::int32_t structureType, const char* letter, const char* end)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::queryAccessViewNodeRelationNew";
    StaticTypeCache& catalogue = *StaticTypeCacheSingleton::instance();
    const auto type = catalogue.getSOType(classID);
    if (!type) {
        SM_TRACE(Failure, "%s>>unknown access view node type %d(%s)", kOperation, classID, letter);
        return std::nullopt;
    }
    if (!hasKnownClassType(*type)) {
        SM_TRACE(Failure, "%s>>unknown %s class type", kOperation, end);
        return std::nullopt;
    }
    AccessViewStructure described{STRUCTURE_VIEW_NODE, describe(*type)};
    described.id = key.c_str();
    if (structureType != kViewNode) {
        const auto access = catalogue.getAccessType(type->getClassType(), type->getClassName(), key);
        if (!access) {
            SM_TRACE(Failure, "%s>>unknown access type: %ls ", kOperation, key);
            return std::nullopt;
        }
        described.structureType = STRUCTURE_ACCESS;
        described.staticType.accessID = access->getAccessID();
        described.staticType.accessBit = access->getAccessBit();
    }
    return described;
}

std::optional<AccessViewNodeRelation> describe(const S_AccessViewNodeRelTable& row)
{
    if (row.ViewNodeRelationType != kContains) {
        SM_TRACE(Failure, "SMDBAccessRelationManager::queryAccessViewNodeRelationNew>>unknown reltype %d",
                 row.ViewNodeRelationType);
        return std::nullopt;
    }
    if (row.SrcViewNodeACFlag != kViewNode) {
        SM_TRACE(Failure,
                 "SMDBAccessRelationManager::queryAccessViewNodeRelationNew>>unknown access view node type (S) %d",
                 row.SrcViewNodeACFlag);
        return std::nullopt;
    }
    const auto source = describeEnd(row.SrcViewNodeSOClassID, row.SrcViewNodeKey, kViewNode, "S", "source");
    const auto target = describeEnd(row.TarViewNodeSOClassID, row.TarViewNodeKey, row.TarViewNodeACFlag, "T", "target");
    if (!source || !target) {
        return std::nullopt;
    }
    return AccessViewNodeRelation{VIEW_NODE_CONTAINS, *source, *target};
}

} // namespace

SMDBResult SMDBAccessRelationManager::addAccessViewNode(const EAccessViewNode& node, short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::addAccessViewNode";
    const auto classID = classIDOf(node.getSOType(), node.getSOName(), kOperation);
    if (!classID) {
        return SMDBResult::unknown("unknown so class name");
    }
    return runInTransaction(kOperation, transID, [&](Db& db) {
        if (db.exists("select 1 from tbl_AccessViewNodeTable where ViewNodeSOClassID = :1 and ViewNodeID = :2",
                      *classID, node.getViewNodeID())) {
            SM_TRACE(Progress, "SMDBAccessRelationManager::addAccessViewNode>>AccessViewNode exist");
            return SMDBResult::exists("");
        }
        db.execute(
            "insert into tbl_AccessViewNodeTable (ViewNodeSOClassID, ViewNodeID, ViewNodeName, ViewNodeDesc) "
            "values (:1, :2, :3, :4)",
            *classID, node.getViewNodeID(), node.getViewNodeName(), node.getViewNodeDesc());
        return SMDBResult();
    });
}

SMDBResult SMDBAccessRelationManager::deleteAccessViewNode(const EAccessViewNode& node, short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::deleteAccessViewNode";
    const bool inEveryClass = node.getSOName() == L"*";
    const auto classID = inEveryClass ? std::nullopt : classIDOf(node.getSOType(), node.getSOName(), kOperation);
    if (!inEveryClass && !classID) {
        return SMDBResult::unknown("unknown so class name");
    }
    return runInTransaction(kOperation, transID, [&](Db& db) {
        const auto classIDs =
            inEveryClass
                ? db.column<std::int32_t>("select ID from tbl_StaticTypeTable where SOClassType = :1", node.getSOType())
                : std::vector{*classID};
        if (db.execute("delete from tbl_AccessViewNodeTable where ViewNodeSOClassID in (:1) and ViewNodeID = :2",
                       classIDs, node.getViewNodeID()) == 0) {
            return SMDBResult::inexistent("deleteAccessViewNode");
        }
        db.execute(
            "delete from tbl_AccessViewNodeRelTable "
            "where (SrcViewNodeSOClassID in (:1) and SrcViewNodeKey = :2 and SrcViewNodeACFlag = :3) "
            "or (TarViewNodeSOClassID in (:1) and TarViewNodeKey = :2 and TarViewNodeACFlag = :3)",
            classIDs, node.getViewNodeID(), kViewNode);
        return SMDBResult::success("delete AccessNode");
    });
}

SMDBResult SMDBAccessRelationManager::deleteAccessViewNode(std::int32_t classID, short transID)
{
    return run(
        {"SMDBAccessRelationManager::deleteAccessViewNode", "delete to tbl_AccessViewNodeTable error."}, transID,
        [&](Db& db) { db.execute("delete from tbl_AccessViewNodeTable where ViewNodeSOClassID = :1", classID); });
}

SMDBResult SMDBAccessRelationManager::modifyAccessViewNode(const EAccessViewNode& node, std::int32_t mode,
                                                           short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::modifyAccessViewNode";
    if ((mode & (kModifyName | kModifyDescription)) == 0) {
        SM_TRACE(Warning, "%s>>not found the appropriate modMode, current mode is %d", kOperation, mode);
        return SMDBResult::success();
    }
    const auto classID = classIDOf(node.getSOType(), node.getSOName(), kOperation);
    if (!classID) {
        return SMDBResult::unknown("unknown so class name");
    }
    const bool renames = (mode & kModifyName) != 0;
    const std::string change = renames ? "ViewNodeName = :1" : "ViewNodeDesc = nullif(:1, '')";
    return runInTransaction(kOperation, transID, [&](Db& db) {
        if (db.execute(
                "update tbl_AccessViewNodeTable set " + change + " where ViewNodeSOClassID = :2 and ViewNodeID = :3",
                renames ? node.getViewNodeName() : node.getViewNodeDesc(), *classID, node.getViewNodeID()) > 0) {
            return SMDBResult::success();
        }
        SM_TRACE(Failure, "%s>>not found the ViewNode NodeID %ls", kOperation, node.getViewNodeID());
        return SMDBResult::unknown("unknownnot found the ViewNode");
    });
}

SMDBResult SMDBAccessRelationManager::checkAccessViewNodeID(const std::wstring& viewNodeID, short transID, bool& exists)
{
    exists = false;
    return run("SMDBAccessRelationManager::checkAccessViewNodeID", transID, [&](Db& db) {
        exists = db.exists("select 1 from tbl_AccessViewNodeTable where ViewNodeID = :1", viewNodeID);
        return SMDBResult();
    });
}

SMDBResult SMDBAccessRelationManager::queryAccessViewNode(SMGlobalInfo::SOClassType classType,
                                                          const std::wstring& className,
                                                          std::vector<EAccessViewNode>& nodes, short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::queryAccessViewNode";
    const auto classID = classIDOf(classType, className, kOperation);
    if (!classID) {
        return SMDBResult::unknown("unknown so class name");
    }
    return run(kOperation, transID, [&](Db& db) {
        for (const auto row : db.query("select ViewNodeID, ViewNodeName, ViewNodeDesc from tbl_AccessViewNodeTable "
                                       "where ViewNodeSOClassID = :1 order by ViewNodeID collate \"C\"",
                                       *classID)) {
            EAccessViewNode& node = nodes.emplace_back();
            node.setViewNodeID(row.wstring(0));
            node.setViewNodeName(row.wstring(1));
            node.setViewNodeDesc(row.wstring(2));
        }
    });
}

SMDBResult SMDBAccessRelationManager::queryAccessViewNodeNew(AccessViewNodeSeq& nodes, short transID)
{
    nodes.length(0);
    return run("SMDBAccessRelationManager::queryAccessViewNodeNew", transID, [&](Db& db) {
        for (const auto row :
             db.query("select ViewNodeSOClassID, ViewNodeID, ViewNodeName, ViewNodeDesc "
                      "from tbl_AccessViewNodeTable order by ViewNodeSOClassID, ViewNodeID collate \"C\"")) {
            const auto type = StaticTypeCacheSingleton::instance()->getSOType(row.int32(0));
            if (!type) {
                SM_TRACE(Failure, "SMDBAccessRelationManager::queryAccessViewNodeNew>>unknown so type %d",
                         row.int32(0));
                continue;
            }
            if (!hasKnownClassType(*type)) {
                SM_TRACE(Failure, "SMDBAccessRelationManager::queryAccessViewNodeNew>>unknown static type");
            }
            AccessViewNode node{describe(*type)};
            node.viewNodeID = row.wstring(1).c_str();
            node.viewNodeName = row.wstring(2).c_str();
            node.viewNodeDesc = row.wstring(3).c_str();
            append(nodes, node);
        }
    });
}

SMDBResult SMDBAccessRelationManager::addAccessViewNodeRelation(const EAccessViewNodeRelation& relation, short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::addAccessViewNodeRelation";
    if (relation.getVNRType() != kContains) {
        return SMDBResult::unknown("view node relation is wrong ");
    }
    const std::int32_t sourceType = relation.getSStructureType();
    const std::int32_t targetType = relation.getTStructureType();
    SM_TRACE(Detail, "%s>>SStructrueType : %d", kOperation, sourceType);
    SM_TRACE(Detail, "%s>>TStructrueType : %d", kOperation, targetType);
    if (sourceType != kViewNode || (targetType != kViewNode && targetType != kAccess)) {
        return SMDBResult::unknown("node type is incrrect");
    }
    const auto row = rowOf(relation, kOperation);
    if (!row) {
        return SMDBResult::unknown("unknown access name");
    }
    return runInTransaction(kOperation, transID, [&](Db& db) {
        if (db.execute("insert into tbl_AccessViewNodeRelTable select :1, :2, :3, :4, :5, :6, :7 where not exists "
                       "(select 1 from tbl_AccessViewNodeRelTable "
                       "where TarViewNodeSOClassID = :4 and TarViewNodeKey = :5 and TarViewNodeACFlag = :6)",
                       *row) > 0) {
            return SMDBResult::success("node relation");
        }
        SM_TRACE(Progress, "%s>>ViewNodeRelation exist", kOperation);
        return SMDBResult::exists("node relation");
    });
}

SMDBResult SMDBAccessRelationManager::deleteAccessViewNodeRelation(const EAccessViewNodeRelation& relation,
                                                                   short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::deleteAccessViewNodeRelation";
    const auto row = rowOf(relation, kOperation);
    if (!row) {
        return SMDBResult::unknown("unknown access name");
    }
    return runInTransaction(kOperation, transID, [&](Db& db) {
        if (db.execute("delete from tbl_AccessViewNodeRelTable "
                       "where SrcViewNodeSOClassID = :1 and SrcViewNodeKey = :2 and SrcViewNodeACFlag = :3 "
                       "and TarViewNodeSOClassID = :4 and TarViewNodeKey = :5 and TarViewNodeACFlag = :6 "
                       "and ViewNodeRelationType = :7",
                       *row) == 0) {
            SM_TRACE(Progress, "%s>>ViewNodeRelation not exist so ignore", kOperation);
        }
        return SMDBResult::success("delete AccessNodeRelation");
    });
}

SMDBResult SMDBAccessRelationManager::deleteAccessViewNodeRel(std::int32_t sourceClassID, std::int32_t targetClassID,
                                                              short transID)
{
    const Operation operation{"SMDBAccessRelationManager::deleteAccessViewNodeRel",
                              "delete to tbl_AccessViewNodeRelTable error."};
    return run(operation, transID, [&](Db& db) {
        db.execute(
            "delete from tbl_AccessViewNodeRelTable where SrcViewNodeSOClassID = :1 or TarViewNodeSOClassID = :2",
            sourceClassID, targetClassID);
    });
}

SMDBResult SMDBAccessRelationManager::writeAccessViewNodeRelBulk(const std::vector<S_AccessViewNodeRelTable>& rows,
                                                                 short transID)
{
    const Operation operation{"SMDBAccessRelationManager::writeAccessViewNodeRelBulk",
                              "Insert to tbl_AccessViewNodeRelTable error."};
    return runForList(operation, transID, rows, [&](Db& db) {
        db.insertAll("tbl_AccessViewNodeRelTable", rows, [](const auto& row) {
            return arguments(row.SrcViewNodeSOClassID, row.SrcViewNodeKey, row.SrcViewNodeACFlag,
                             row.TarViewNodeSOClassID, row.TarViewNodeKey, row.TarViewNodeACFlag,
                             row.ViewNodeRelationType);
        });
    });
}

SMDBResult SMDBAccessRelationManager::queryAccessViewNodeRelation(SMGlobalInfo::SOClassType classType,
                                                                  const std::wstring& className,
                                                                  std::vector<EAccessViewNodeRelation>& relations,
                                                                  short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::queryAccessViewNodeRelation";
    const auto classID = classIDOf(classType, className, kOperation);
    if (!classID) {
        return SMDBResult::unknown("unknown access name");
    }
    return run(kOperation, transID, [&](Db& db) {
        for (const auto row :
             db.query("select distinct SrcViewNodeKey, SrcViewNodeACFlag, TarViewNodeKey, "
                      "TarViewNodeACFlag, ViewNodeRelationType from tbl_AccessViewNodeRelTable "
                      "where SrcViewNodeSOClassID = :1 or TarViewNodeSOClassID = :1 order by 1, 2, 3, 4",
                      *classID)) {
            EAccessViewNodeRelation& relation = relations.emplace_back();
            relation.setSID(row.wstring(0));
            relation.setSStructureType(row.int32(1));
            relation.setTID(row.wstring(2));
            relation.setTStructureType(row.int32(3));
            relation.setVNRType(row.int32(4));
        }
    });
}

SMDBResult SMDBAccessRelationManager::queryAccessViewNodeRelationNew(AccessViewNodeRelationSeq& relations,
                                                                     short transID)
{
    relations.length(0);
    std::vector<S_AccessViewNodeRelTable> rows;
    SMDBResult result = queryAccessViewNodeRelAll(rows, transID);
    for (const S_AccessViewNodeRelTable& row : rows) {
        if (const auto relation = describe(row)) {
            append(relations, *relation);
        }
    }
    return result;
}

SMDBResult SMDBAccessRelationManager::queryAccessViewNodeRelationKey(
    std::map<std::wstring, std::set<std::wstring>>& containers, short transID)
{
    return run("SMDBAccessRelationManager::queryAccessViewNodeRelationKey", transID, [&](Db& db) {
        for (const auto row : db.query("select SrcViewNodeKey, TarViewNodeKey from tbl_AccessViewNodeRelTable "
                                       "where SrcViewNodeACFlag = :1 and TarViewNodeACFlag = :1",
                                       kViewNode)) {
            containers[row.wstring(1)].insert(row.wstring(0));
        }
    });
}

SMDBResult SMDBAccessRelationManager::queryAccessViewNodeRelAll(std::vector<S_AccessViewNodeRelTable>& rows,
                                                                short transID)
{
    return run("SMDBAccessRelationManager::queryAccessViewNodeRelAll", transID, [&](Db& db) {
        for (const auto row : db.query("select * from tbl_AccessViewNodeRelTable order by 1, 2, 3, 4, 5, 6")) {
            S_AccessViewNodeRelTable& relation = rows.emplace_back();
            row.into(relation.SrcViewNodeSOClassID, relation.SrcViewNodeKey, relation.SrcViewNodeACFlag,
                     relation.TarViewNodeSOClassID, relation.TarViewNodeKey, relation.TarViewNodeACFlag,
                     relation.ViewNodeRelationType);
        }
    });
}

} // namespace Nerbsm
