#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "db/core/SMDBManager.h"
#include "db/mappers/SMDBSOEngine.h"
#include "idl/Security.h"
#include "runtime/records/AccessRecords.h"
#include "runtime/records/DomainSO.h"

namespace Nerbsm {

/// Members and nested sets to add to a device set, or to take out of it.
struct SMSOGObjList {
    std::set<std::string> SOs;
    std::vector<std::int32_t> SOGs;
};

/// Keeps the security objects in tbl_SecurityObjectTable. Each operation is all or nothing. Where a class is named
/// that the static-type cache does not know, the answer is `UNKNOWN` with the text "so type". Readers add to what
/// their output holds, in the order of the row ids.
class SMDBSOManager : public SMDBManager {
public:
    /// For `query`: objects with either domain flag.
    static constexpr short kAnyDomainFlag = -1;

    /// The refusals of `assignSOG`.
    enum Refusal : std::int32_t { UnknownSet = 1172, NotNested = 1173, UnknownSubSet = 1174, AlreadyContained = 1175 };

    using SMDBManager::SMDBManager;

    /// Needs a transaction. `soTypeID` is the class of an APP object; other classes are looked up.
    SMDBResult addSO(const DomainSO& object, short transID, std::int32_t soTypeID);
    /// Skips objects of unknown classes.
    SMDBResult addSO(const std::vector<DomainSO>& objects);
    bool addSO(const std::vector<S_SecurityObjectTable>& objects, const std::vector<S_AccessRec>& grants);

    SMDBResult updateSOType(short transID, const std::string& oid, std::int32_t soTypeID);
    /// Renames the object "<class id>#<oid>" to "<class id>#<class name>". An unknown class is no error.
    SMDBResult modifyOID(const std::string& oid, const std::wstring& className, short transID);

    /// Deletes the objects with their NE users, grants, sub-resource rights and set memberships, and puts the names of
    /// the NE users into `neUserNames`. Touches no cache.
    bool delSO(const std::vector<std::string>& oids, std::vector<std::wstring>& neUserNames);
    /// Deletes the objects' own rows only; an empty OID stands for its whole class. Needs a transaction.
    SMDBResult deleteSO(const std::vector<DomainSO>& objects, short transID);
    /// Deletes the objects with their set memberships and grants, also from the object, set and grant caches. 0 or
    /// `DBERROR`.
    std::int32_t deleteSO(const std::vector<std::string>& oids, short transID);
    /// Deletes the objects' sub-resource rights. 0 or `DBERROR`.
    std::int32_t deleteSubResBySO(const std::vector<std::string>& oids, short transID);
    std::int32_t deleteSubResBySO(const std::vector<DomainSO>& objects, short transID);

    /// The number of objects with this OID, or `DBERROR`.
    int querySOExist(const std::string& oid, short transID);
    /// Gives the row ids of all matches, and the first page of them as records (all with `DISP_ALL`). An empty class
    /// name or pattern matches everything, and the pattern "A;B;*" the OIDs that begin with "A;B;".
    SMDBResult query(short accreteDomainFlag, SMGlobalInfo::SOClassType classType, const std::wstring& className,
                     const std::string& oidPattern, std::vector<DomainSO>& objects, std::vector<std::int32_t>& indexIDs,
                     short transID, SMGlobalInfo::DisplayFilter displayFilter = SMGlobalInfo::DISP_NORM);
    SMDBResult query(const std::vector<std::int32_t>& indexIDs, std::vector<DomainSO>& objects, short transID);
    /// The objects whose OID begins with `oidPrefix`, of the named classes; of any class when none is named.
    SMDBResult queryIndex(const std::vector<SMGlobalInfo::SOClassType>& classTypes,
                          const std::vector<std::wstring>& classNames, const std::string& oidPrefix,
                          std::vector<std::int32_t>& indexIDs, short transID);
    SMDBResult queryIndex(short transID, const std::vector<DomainSO>& objects, std::vector<std::int32_t>& indexIDs);
    /// Replaces `classes` by the managed objects, class by class in the order of the class ids.
    SMDBResult queryAllMOs(SecurityOjbectRelSeq& classes, short transID);
    /// The group of every grant row of the objects, repeats included.
    bool getAccGroupBySO(const std::vector<std::string>& oids, std::vector<std::int32_t>& groupIDs) const;

    /// Changes a device set's members and nested sets, in the database and then in the set cache. 0, a `Refusal` or
    /// `DBERROR`. The caller holds `AccessMutex` and `ConfigMutex` for writing.
    std::int32_t assignSOG(std::int32_t setID, const SMSOGObjList& toAdd, const SMSOGObjList& toRemove, short transID);
};

struct SMDBSOManagerSingleton : preinit_Singleton<SMDBSOManager> {};

} // namespace Nerbsm
