#include "db/mappers/SMDBSOEngine.h"

#include "db/mappers/BulkCall.h"

namespace Nerbsm {

using Nerb::Sql::arguments;

bool SMDBSOEngine::isSeriesExist(std::int32_t seriesID)
{
    bool exists = false;
    Engine::readValue("SMDBSOEngine::isSeriesExist", exists, "select 1 from tbl_SeriesInfo where SeriesID = :1",
                      seriesID);
    return exists;
}

int SMDBSOEngine::querySeriesInfo(std::vector<S_SeriesInfo>& series)
{
    return Engine::readAll(
        "SMDBSOEngine::querySeriesInfo", series, [](auto row, auto& one) { row.into(one.SeriesID, one.SeriesName); },
        "select SeriesID, SeriesName from tbl_SeriesInfo order by SeriesID");
}

int SMDBSOEngine::insertSeriesInfoBulk(const std::vector<S_SeriesInfo>& series)
{
    return Engine::insertBulk("SMDBSOEngine::insertSeriesInfoBulk", "tbl_SeriesInfo (SeriesID, SeriesName)", series,
                              [](const auto& one) { return arguments(one.SeriesID, one.SeriesName); });
}

int SMDBSOEngine::querySeriesIDSOMap(std::vector<S_SeriesSOClassMap>& assignments)
{
    return Engine::readAll(
        "SMDBSOEngine::querySeriesIDSOMap", assignments,
        [](auto row, auto& one) { row.into(one.SOClassID, one.SeriesID); },
        "select SOClassID, SeriesID from tbl_SeriesSOClassMap order by SOClassID, SeriesID");
}

int SMDBSOEngine::insertSeriesIDSOMapBulk(const std::vector<S_SeriesSOClassMap>& assignments)
{
    return Engine::insertBulk("SMDBSOEngine::insertSeriesIDSOMapBulk", "tbl_SeriesSOClassMap (SOClassID, SeriesID)",
                              assignments, [](const auto& one) { return arguments(one.SOClassID, one.SeriesID); });
}

int SMDBSOEngine::deleteSeriesIDSOMap(std::int32_t classID)
{
    return Engine::execute("SMDBSOEngine::deleteSeriesIDSOMap", "delete from tbl_SeriesSOClassMap where SOClassID = :1",
                           classID);
}

int SMDBSOEngine::querySecurityObjectByID(std::vector<S_SecurityObjectTable>& objects, std::int32_t classID)
{
    const auto read = [](auto row, auto& object) {
        row.into(object.SOTypeID, object.OID, object.DomainIDList, object.accreteDomainFlag, object.IndexID);
    };
    return Engine::readAll("SMDBSOEngine::querySecurityObjectByID", objects, read,
                           "select SOTypeID, OID, DomainIDList, accreteDomainFlag, IndexID "
                           "from tbl_SecurityObjectTable where SOTypeID = :1 order by IndexID",
                           classID);
}

int SMDBSOEngine::insertSecurityObjectBulk(const std::vector<S_SecurityObjectTable>& objects)
{
    const auto toRow = [](const auto& object) {
        return arguments(object.SOTypeID, object.OID, object.DomainIDList, object.accreteDomainFlag, object.IndexID);
    };
    return Engine::insertBulk("SMDBSOEngine::insertSecurityObjectBulk", "tbl_SecurityObjectTable", objects, toRow);
}

int SMDBSOEngine::deleteSecurityObjectByOID(const std::vector<std::string>& oids)
{
    return Engine::deleteByKeys("SMDBSOEngine::deleteSecurityObjectByOID",
                                "delete from tbl_SecurityObjectTable where OID in (:1)", oids);
}

} // namespace Nerbsm
