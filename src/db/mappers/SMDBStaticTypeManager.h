#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/core/SMDBManager.h"
#include "db/engine/CatalogueRecords.h"
#include "db/engine/RightRecords.h"
#include "db/mappers/SMDBSOEngine.h"
#include "statictype/StaticType.h"

namespace Nerbsm {

class Renaming;

/// What went with a class, for the caller to take out of the caches.
struct DeletedClass {
    std::int32_t typeID = 0;
    std::vector<std::int32_t> rowIDs; ///< of the class, its accesses and its operations
    std::vector<std::string> oids;
    std::vector<std::wstring> neUserNames;
};

/// Keeps the catalogue in tbl_StaticTypeTable: a row for each class, for each access of a class and for each operation
/// of a class, with "*" in the names that do not apply. It keeps the view table in step, and touches no cache.
///
/// Each change is all or nothing, and needs a transaction unless stated. A missing row is answered with `UNKNOWN`, and
/// so is "*" in place of the access or operation to change. A name that is taken is answered with `EXIST`.
class SMDBStaticTypeManager : public SMDBManager {
public:
    using CommandMap = std::map<CmdKey, std::vector<CommandAccessRelation>>;
    using AccessMap = std::map<AccessKey, std::vector<CmdKey>>;

    using SMDBManager::SMDBManager;

    /// Does not look for a class of the same name. An application class also gets its security object.
    SMDBResult addClass(const StaticType& type, std::int32_t& typeID, short transID);
    /// The managed right gets bit 1, any other access the bit above the class's highest, from 5.
    SMDBResult addAccessID(const StaticType& type, short transID);
    /// An access that the class lacks leaves the operation unbound.
    SMDBResult addOperation(const StaticType& type, short transID);
    /// Joins the thread's transaction, if it has one. A failure is answered with `EXIST`.
    static SMDBResult addSeriesSOClassMap(const S_SeriesSOClassMap& assignment);

    /// Deletes the class with its objects and all that refers to either. An unknown class is a success that leaves
    /// `deleted` alone. Needs no transaction.
    bool delSOClass(const StaticType& type, DeletedClass& deleted, short transID);
    SMDBResult deleteOperation(const StaticType& type, short transID);
    /// Unbinds the operations that the access guarded.
    SMDBResult deleteAccessID(const StaticType& type, short transID);

    /// Binds the operation to the access.
    SMDBResult setAccessID(const StaticType& type, short transID);
    /// Needs no transaction.
    SMDBResult setAuditCategory(const StaticType& type, short transID);

    // Renaming. The current name is a success that needs no transaction.

    /// A class of either class type takes a name.
    SMDBResult modifyClass(const StaticType& type, const std::wstring& newClassName, short transID);
    SMDBResult modifyAccessID(const StaticType& type, const std::wstring& newAccessName, short transID);
    SMDBResult modifyOperation(const StaticType& type, const std::wstring& newOperationName, short transID);

    // Queries, in the order of the row ids. Finding nothing is a success that leaves single outputs alone.

    /// Appends the rows of all three kinds; of every class of the type for an empty name.
    SMDBResult queryByClassName(SMGlobalInfo::SOClassType classType, const std::wstring& className,
                                std::vector<StaticType>& types, short transID);
    /// Appends every class row.
    SMDBResult queryStaticTypeAll(std::vector<S_StaticTypeTable>& rows, short transID);
    /// Replaces `rows` by the class rows of that name, of either class type.
    SMDBResult queryStaticTypeByName(const std::wstring& className, std::vector<S_StaticTypeTable>& rows,
                                     short transID);
    /// Replaces `rows` by all rows of the classes of that name.
    SMDBResult queryStaticTypeInfoByName(const std::wstring& className, std::vector<S_StaticTypeTable>& rows,
                                         short transID);
    SMDBResult getAccessIDByName(int classType, const std::wstring& className, const std::wstring& accessName,
                                 std::int32_t& accessID);
    SMDBResult getAccessNameByID(std::int32_t accessID, int& classType, std::wstring& className,
                                 std::wstring& accessName);
    /// Replaces both maps by the listed relations, followed by one for each command that is checked by itself.
    SMDBResult getAllCommandAccessRelation(CommandMap& byCommand, AccessMap& byAccess);

    /// The class whose objects stand for users, groups or sets; empty for an unknown kind.
    static std::wstring getAccessClassName(SM_MO_TYPE kind);

private:
    /// The dependencies with one of the rows at either end.
    SMDBResult deleteStaticTypeRelation(const std::vector<std::int32_t>& rowIDs, short transID);
    SMDBResult deleteStaticTypeInfo(const std::vector<std::int32_t>& rowIDs, short transID);
    /// `renameView` is the view mapper's operation that follows.
    template <class RenameView>
    SMDBResult rename(const Renaming& renaming, short transID, RenameView renameView);
    /// Notes the ids of rows about to be deleted in the transaction. False when there are none.
    bool freeIDs(const char* method, const std::vector<std::int32_t>& ids, short transID) const;
};

struct SMDBStaticTypeManagerSingleton : preinit_Singleton<SMDBStaticTypeManager> {};

} // namespace Nerbsm
