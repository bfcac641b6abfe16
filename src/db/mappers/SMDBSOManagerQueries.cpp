#include <algorithm>
#include <limits>
#include <map>

#include "db/mappers/SMDBAccessManager.h"
#include "db/mappers/SMDBSOManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

/// A search of the object table, narrowed condition by condition.
class Search {
public:
    /// `condition` holds one "?" for the value.
    template <class T>
    void where(std::string condition, const T& value)
    {
        m_values.push_back(Nerb::Sql::toValue(value));
        condition.replace(condition.find('?'), 1, ":" + std::to_string(m_values.size()));
        m_conditions.append(m_conditions.empty() ? " where " : " and ").append(condition);
    }

    void whereOIDBeginsWith(std::string_view prefix) { where("OID like ? escape '\\'", Nerb::Sql::likePrefix(prefix)); }

    Nerb::Sql::Rows select(Db& db, const std::string& columns) const
    {
        return db.query("select " + columns + " from tbl_SecurityObjectTable" + m_conditions + " order by IndexID",
                        m_values);
    }

private:
    std::string m_conditions;
    Nerb::Sql::Arguments m_values;
};

/// The "*" and the separator before it stand for everything below that point.
void matchPattern(Search& search, const std::string& pattern)
{
    if (const auto star = pattern.find('*'); star != std::string::npos) {
        const auto beforeSeparator = star == 0 ? std::string_view(pattern) : Nerb::cutUtf8(pattern, star - 1);
        search.whereOIDBeginsWith(std::string(beforeSeparator) + ";");
    } else if (!pattern.empty()) {
        search.where("OID = ?", pattern);
    }
}

/// Appends the object of a row that begins with SOTypeID and OID. False when its class is unknown.
bool appendObject(const Nerb::Sql::Row& row, std::vector<DomainSO>& objects)
{
    const auto type = StaticTypeCacheSingleton::instance()->getSOType(row.int32(0));
    if (type) {
        objects.emplace_back(SecurityObjType(type->getClassType(), type->getClassName()), row.string(1));
    }
    return type != nullptr;
}

} // namespace

int SMDBSOManager::querySOExist(const std::string& oid, short transID)
{
    if (oid.empty()) {
        return 0;
    }
    int count = 0;
    const SMDBResult result = run("SMDBSOManager::querySOExist", transID, [&](Db& db) {
        count = db.value<int>("select count(*) from tbl_SecurityObjectTable where OID = :1", oid).value_or(0);
    });
    return result.succeeded() ? count : result.getResult();
}

SMDBResult SMDBSOManager::query(short accreteDomainFlag, SMGlobalInfo::SOClassType classType,
                                const std::wstring& className, const std::string& oidPattern,
                                std::vector<DomainSO>& objects, std::vector<std::int32_t>& indexIDs, short transID,
                                SMGlobalInfo::DisplayFilter displayFilter)
{
    Search search;
    if (!className.empty()) {
        const auto type = StaticTypeCacheSingleton::instance()->getSOType(classType, className);
        if (!type) {
            SM_TRACE(Failure, "SMDBSOManager::query>>unknown so type, type : %d class name: %ls", classType, className);
            return SMDBResult::unknown("so type");
        }
        search.where("SOTypeID = ?", type->getTypeID());
    }
    if (accreteDomainFlag == 0 || accreteDomainFlag == 1) {
        search.where("accreteDomainFlag = ?", accreteDomainFlag);
    }
    matchPattern(search, oidPattern);

    const std::size_t firstPageEnd = displayFilter == SMGlobalInfo::DISP_ALL
                                         ? std::numeric_limits<std::size_t>::max()
                                         : objects.size() + SMGlobalInfo::getfirstQueryNum();
    return run("SMDBSOManager::query", transID, [&](Db& db) {
        for (const auto row : search.select(db, "SOTypeID, OID, IndexID")) {
            if (objects.size() >= firstPageEnd || appendObject(row, objects)) {
                indexIDs.push_back(row.int32(2));
            } else {
                SM_TRACE(Failure, "SMDBSOManager::query>>so type %d not found ", row.int32(0));
            }
        }
    });
}

SMDBResult SMDBSOManager::query(const std::vector<std::int32_t>& indexIDs, std::vector<DomainSO>& objects,
                                short transID)
{
    Search search;
    search.where("IndexID in (?)", indexIDs);
    return run("SMDBSOManager::query", transID, [&](Db& db) {
        for (const auto row : search.select(db, "SOTypeID, OID")) {
            if (!appendObject(row, objects)) {
                SM_TRACE(Failure, "SMDBSOManager::query()>>so type %d is no exist", row.int32(0));
            }
        }
    });
}

SMDBResult SMDBSOManager::queryIndex(const std::vector<SMGlobalInfo::SOClassType>& classTypes,
                                     const std::vector<std::wstring>& classNames, const std::string& oidPrefix,
                                     std::vector<std::int32_t>& indexIDs, short transID)
{
    if (classTypes.size() != classNames.size()) {
        SM_TRACE(Failure, "SMDBSOManager::queryIndex>>sotypes length = %d != sonames length = %d", classTypes.size(),
                 classNames.size());
        return SMDBResult::unknown("so type");
    }
    std::vector<std::int32_t> classIDs;
    for (std::size_t i = 0; i < classNames.size(); ++i) {
        if (classNames[i].empty()) {
            continue;
        }
        const auto type = StaticTypeCacheSingleton::instance()->getSOType(classTypes[i], classNames[i]);
        if (!type) {
            SM_TRACE(Failure, "SMDBSOManager::queryIndex>>unknown so type at %d, type : %d class name: %ls", i,
                     classTypes[i], classNames[i]);
            return SMDBResult::unknown("so type");
        }
        classIDs.push_back(type->getTypeID());
    }

    Search search;
    if (!oidPrefix.empty()) {
        search.whereOIDBeginsWith(oidPrefix);
    }
    if (!classIDs.empty()) {
        search.where("SOTypeID in (?)", classIDs);
    }
    return run("SMDBSOManager::queryIndex", transID, [&](Db& db) {
        for (const auto row : search.select(db, "IndexID")) {
            indexIDs.push_back(row.int32(0));
        }
        return SMDBResult();
    });
}

SMDBResult SMDBSOManager::queryIndex(short transID, const std::vector<DomainSO>& objects,
                                     std::vector<std::int32_t>& indexIDs)
{
    const auto oids = toVector(objects, &DomainSO::getObjectID);
    return run("SMDBSOManager::queryIndex", transID, [&](Db& db) {
        db.appendColumn(indexIDs, "select IndexID from tbl_SecurityObjectTable where OID in (:1) order by IndexID",
                        oids);
        indexIDs.erase(std::unique(indexIDs.begin(), indexIDs.end()), indexIDs.end());
    });
}

SMDBResult SMDBSOManager::queryAllMOs(SecurityOjbectRelSeq& classes, short transID)
{
    classes.length(0);
    return run("SMDBSOManager::queryAllMOs", transID, [&](Db& db) {
        std::map<std::int32_t, std::vector<std::string>> oidsByClass;
        for (const auto row : Search().select(db, "SOTypeID, OID")) {
            oidsByClass[row.int32(0)].push_back(row.string(1));
        }
        for (const auto& [classID, oids] : oidsByClass) {
            const auto type = StaticTypeCacheSingleton::instance()->getSOType(classID);
            if (type && type->getClassType() != SMGlobalInfo::APP) {
                SecurityObjectRel entry;
                entry.classType = SecurityObjType::getCClassType(type->getClassType());
                entry.className = type->getClassName().c_str();
                entry.oids = toSequence<decltype(entry.oids)>(oids);
                append(classes, entry);
            }
        }
    });
}

bool SMDBSOManager::getAccGroupBySO(const std::vector<std::string>& oids, std::vector<std::int32_t>& groupIDs) const
{
    std::vector<DBContentOfAccess> grants;
    const SMDBResult result = SMDBAccessManagerSingleton::instance()->readAccessRecBySOID(oids, grants, kNoTransaction);
    if (!result.succeeded()) {
        SM_TRACE(Failure, "SMDBSOManager::getAccGroupBySO>>%s", result.getDesc());
        return false;
    }
    for (const DBContentOfAccess& grant : grants) {
        groupIDs.push_back(grant.GroupID);
    }
    return true;
}

} // namespace Nerbsm
