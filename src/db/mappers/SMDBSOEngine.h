#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Nerbsm {

/// A product series: a group of object classes.
struct S_SeriesInfo {
    std::int32_t SeriesID = 0;
    std::wstring SeriesName;
};

struct S_SeriesSOClassMap {
    std::int32_t SOClassID = 0;
    std::int32_t SeriesID = 0;
};

/// One row of tbl_SecurityObjectTable.
struct S_SecurityObjectTable {
    std::int32_t SOTypeID = 0;
    std::string OID;
    std::string DomainIDList;
    short accreteDomainFlag = 0;
    std::int32_t IndexID = 0;
};

/// Bulk work on series and security-object rows. Operations answer an engine status (0, or 1025 when the database
/// failed) and are all or nothing; an empty list is no error. Readers replace their output.
class SMDBSOEngine {
public:
    /// False also when the database failed.
    static bool isSeriesExist(std::int32_t seriesID);
    static int querySeriesInfo(std::vector<S_SeriesInfo>& series);
    static int insertSeriesInfoBulk(const std::vector<S_SeriesInfo>& series);

    static int querySeriesIDSOMap(std::vector<S_SeriesSOClassMap>& assignments);
    static int insertSeriesIDSOMapBulk(const std::vector<S_SeriesSOClassMap>& assignments);
    static int deleteSeriesIDSOMap(std::int32_t classID);

    static int querySecurityObjectByID(std::vector<S_SecurityObjectTable>& objects, std::int32_t classID);
    static int insertSecurityObjectBulk(const std::vector<S_SecurityObjectTable>& objects);
    static int deleteSecurityObjectByOID(const std::vector<std::string>& oids);
};

} // namespace Nerbsm
