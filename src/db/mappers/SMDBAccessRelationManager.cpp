#include "db/mappers/SMDBAccessRelationManager.h"

#include <optional>

#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/AccessModel.h"
#include "runtime/records/DomainSO.h"
#include "statictype/StaticType.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

constexpr std::string_view kAllDependencies =
    "select SrcID, TarID, RelationType from tbl_StaticTypeRelationTable order by SrcID, TarID";

StaticTypeCache& catalogue()
{
    return *StaticTypeCacheSingleton::instance();
}

struct Ends {
    std::int32_t source;
    std::int32_t target;
};

std::optional<Ends> accessIDsOf(const EAccessRelation& relation, std::string_view operation)
{
    const auto find = [&](const char* end, auto classType, const std::wstring& className, const std::wstring& name) {
        const auto access = catalogue().getAccessType(classType, className, name);
        if (!access) {
            SM_TRACE(Failure, "%s>>unknow access name(%s) SOName:%ls, Access:%ls", operation, end, className, name);
        }
        return access;
    };
    const auto source = find("S", relation.getSSOType(), relation.getSSOName(), relation.getSAccessID());
    if (!source) {
        return std::nullopt;
    }
    const auto target = find("T", relation.getTSOType(), relation.getTSOName(), relation.getTAccessID());
    if (!target) {
        return std::nullopt;
    }
    return Ends{source->getAccessID(), target->getAccessID()};
}

SecurityStaticType describe(const AccessType& access, const char* end)
{
    const auto classType = access.getSOType().getClassType();
    if (classType != SMGlobalInfo::MO && classType != SMGlobalInfo::APP) {
        SM_TRACE(Failure, "SMDBAccessRelationManager::queryAccessRelationNew>>unknown %s static type", end);
    }
    SecurityStaticType type{};
    type.classType = classType == SMGlobalInfo::MO ? SO_MO : SO_APP;
    type.className = access.getSOType().getClassName().c_str();
    type.accessName = access.getAccessName().c_str();
    type.accessID = access.getAccessID();
    type.accessBit = access.getAccessBit();
    return type;
}

} // namespace

SMDBResult SMDBAccessRelationManager::addAccessRelation(const EAccessRelation& relation, short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::addAccessRelation";
    const auto ends = accessIDsOf(relation, kOperation);
    if (!ends) {
        return SMDBResult::unknown("unknown access name");
    }
    return runInTransaction(kOperation, transID, [&](Db& db) {
        const auto row = Nerb::Sql::arguments(ends->source, ends->target, relation.getAccessRelType());
        if (db.exists("select 1 from tbl_StaticTypeRelationTable where SrcID = :1 and TarID = :2 and RelationType = :3",
                      row)) {
            SM_TRACE(Progress, "SMDBAccessRelationManager::addAccessRelation>>Rel exist");
            return SMDBResult::exists("");
        }
        db.execute("insert into tbl_StaticTypeRelationTable (SrcID, TarID, RelationType) values (:1, :2, :3)", row);
        return SMDBResult();
    });
}

SMDBResult SMDBAccessRelationManager::deleteAccessRelation(const EAccessRelation& relation, short transID)
{
    constexpr const char* kOperation = "SMDBAccessRelationManager::deleteAccessRelation";
    const auto ends = accessIDsOf(relation, kOperation);
    if (!ends) {
        return SMDBResult::unknown("unknown access name");
    }
    return runInTransaction(kOperation, transID, [&](Db& db) {
        const int deleted = db.execute("delete from tbl_StaticTypeRelationTable where SrcID = :1 and TarID = :2",
                                       ends->source, ends->target);
        return deleted > 0 ? SMDBResult() : SMDBResult::inexistent("delete deleteAccessRelation");
    });
}

SMDBResult SMDBAccessRelationManager::deleteRelationOfAccessID(const StaticType& type, short transID)
{
    const SecurityObjType& objectClass = type.getSOType();
    const auto access =
        catalogue().getAccessType(objectClass.getClassType(), objectClass.getClassName(), type.getAccessName());
    if (!access) {
        SM_TRACE(Failure, "SMDBAccessRelationManager::deleteRelationOfAccessID>>unknown so type %d, %ls, %ls",
                 objectClass.getClassType(), objectClass.getClassName(), type.getAccessName());
        return SMDBResult::unknown("unknown access name");
    }
    return runInTransaction("SMDBAccessRelationManager::deleteRelationOfAccessID", transID, [&](Db& db) {
        db.execute("delete from tbl_StaticTypeRelationTable where SrcID = :1 or TarID = :1", access->getAccessID());
        db.execute(
            "delete from tbl_AccessViewNodeRelTable where TarViewNodeSOClassID = :1 and TarViewNodeKey = :2 "
            "and ViewNodeRelationType = :3 and TarViewNodeACFlag = :4",
            access->getSOType().getTypeID(), type.getAccessName(), EAccessViewNodeRelation::AVNRT_CONTAIN,
            EAccessViewNodeRelation::ACCESS_ID);
        return SMDBResult();
    });
}

SMDBResult SMDBAccessRelationManager::deleteOptSetAccessIDMap(const std::vector<std::int32_t>& accessIDs, short transID)
{
    if (accessIDs.empty()) {
        SM_TRACE(Warning, "SMDBAccessRelationManager::deleteOptSetAccessIDMap>there are no records to delete !");
        return SMDBResult::success();
    }
    return run({"SMDBAccessRelationManager::deleteOptSetAccessIDMap", "delete to tbl_OptSetAccessIDMap error."},
               transID,
               [&](Db& db) { db.execute("delete from tbl_OptSetAccessIDMap where access_id in (:1)", accessIDs); });
}

SMDBResult SMDBAccessRelationManager::queryAccessRelation(SMGlobalInfo::SOClassType classType,
                                                          const std::wstring& className,
                                                          std::vector<EAccessRelation>& relations, short transID)
{
    return run("SMDBAccessRelationManager::queryAccessRelation", transID, [&](Db& db) {
        for (const auto row : db.query(kAllDependencies)) {
            const auto source = catalogue().getAccessType(row.int32(0));
            const auto target = catalogue().getAccessType(row.int32(1));
            if (!source || !target) {
                return SMDBResult::unknown("unknown so class name");
            }
            if (source->getSOType().getClassType() != classType || source->getSOType().getClassName() != className) {
                continue;
            }
            EAccessRelation& relation = relations.emplace_back();
            relation.setAccessRelType(row.int32(2));
            relation.setSAccessID(source->getAccessName());
            relation.setTAccessID(target->getAccessName());
            SM_TRACE(Progress, "SMDBAccessRelationManager::queryAccessRelation>>source Access id is :%ls",
                     relation.getSAccessID());
            SM_TRACE(Progress, "SMDBAccessRelationManager::queryAccessRelation>>target Access id is :%ls",
                     relation.getTAccessID());
        }
        return SMDBResult::success();
    });
}

SMDBResult SMDBAccessRelationManager::queryAccessRelationNew(AccessRelationSeq& relations, short transID)
{
    relations.length(0);
    return run("SMDBAccessRelationManager::queryAccessRelationNew", transID, [&](Db& db) {
        for (const auto row : db.query(kAllDependencies)) {
            if (row.int32(2) != EAccessRelation::ART_DEPEND_ON_SAMESO) {
                return SMDBResult::unknown("unknown relation type");
            }
            const auto source = catalogue().getAccessType(row.int32(0));
            const auto target = catalogue().getAccessType(row.int32(1));
            if (source && target) {
                append(relations,
                       AccessRelation{DEPEND_ON_SAME_SO, describe(*source, "source"), describe(*target, "target")});
            } else {
                SM_TRACE(Failure, "SMDBAccessRelationManager::queryAccessRelationNew>>unknown so class name");
            }
        }
        return SMDBResult::success();
    });
}

SMDBResult SMDBAccessRelationManager::queryAccessRelationID(
    std::map<std::int32_t, std::set<std::int32_t>>& targetsBySource,
    std::map<std::int32_t, std::set<std::int32_t>>& sourcesByTarget, short transID)
{
    return run("SMDBAccessRelationManager::queryAccessRelationID", transID, [&](Db& db) {
        for (const auto& [source, target] : db.rows<std::int32_t, std::int32_t>(kAllDependencies)) {
            targetsBySource[source].insert(target);
            sourcesByTarget[target].insert(source);
        }
    });
}

} // namespace Nerbsm
