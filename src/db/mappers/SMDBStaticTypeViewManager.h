#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/core/SMDBManager.h"
#include "idl/Security.h"
#include "statictype/StaticType.h"

namespace Nerbsm {

class Renaming;

/// Keeps tbl_StaticTypeViewTable: a view text and a description for every class, operation and access, and the
/// container of each class. "*" stands for a name that does not apply and for a text that was never given.
///
/// Each change is all or nothing, and needs a transaction unless stated.
class SMDBStaticTypeViewManager : public SMDBManager {
public:
    using SOClassType = SMGlobalInfo::SOClassType;
    using Views = std::vector<StaticTypeViewInfo>;

    /// The container type of a class that has none; its container name is "*".
    static constexpr std::int32_t kNoContainer = -1;
    /// The bits of the mask of `setViewInfo`.
    static constexpr std::int32_t kViewText = 2;
    static constexpr std::int32_t kViewDescription = 4;

    using SMDBManager::SMDBManager;

    // These follow `SMDBStaticTypeManager`, which calls them. `addClass` and `addAccessID` answer a database error
    // with `EXIST`.

    SMDBResult addClass(const StaticType& type, short transID);
    SMDBResult addOperation(const StaticType& type, short transID);
    SMDBResult addAccessID(const StaticType& type, short transID);
    SMDBResult deleteOperation(const StaticType& type, short transID);
    SMDBResult deleteAccessID(const StaticType& type, short transID);
    SMDBResult modifyClass(const StaticType& type, const std::wstring& newClassName, short transID);
    SMDBResult modifyAccessID(const StaticType& type, const std::wstring& newAccessName, short transID);
    SMDBResult modifyOperation(const StaticType& type, const std::wstring& newOperationName, short transID);
    /// Deletes the rows of the class, and frees the classes that it contained. Needs no transaction.
    SMDBResult deleteStaticTypeViewInfo(const SecurityObjType& type, short transID);

    /// `kNoContainer` and "*" take the class out of its container. `UNKNOWN` when it is to get a second one, and for a
    /// database error.
    SMDBResult setContainerClass(std::int32_t containerType, const std::wstring& containerName, SOClassType classType,
                                 const std::wstring& className, short transID);
    /// Writes the trimmed texts that `mask` names; the description when it does not name the text. `EXIST` when
    /// `checkUnique` finds the text on a sibling; `UNKNOWN` for a missing row and for a database error. Needs no
    /// transaction.
    SMDBResult setViewInfo(const StaticTypeViewInfo& info, short transID, bool checkUnique, std::int32_t mask);

    // Queries. Vectors and maps are added to, sequences replaced.

    /// An empty name asks for every class of the type.
    SMDBResult queryByClassName(SOClassType classType, const std::wstring& className, Views& views, short transID);
    /// An empty name asks for every container of the type.
    SMDBResult queryByContainer(SOClassType containerType, const std::wstring& containerName, Views& views,
                                short transID);
    /// One row. `onlySetViews` leaves it out when neither text was ever given.
    SMDBResult queryViewInfo(SOClassType classType, const std::wstring& className, const std::wstring& operationName,
                             const std::wstring& accessName, Views& views, short transID, bool onlySetViews);
    /// One row, whatever its texts.
    SMDBResult prequeryViewInfo(SOClassType classType, const std::wstring& className, const std::wstring& operationName,
                                const std::wstring& accessName, Views& views, short transID);
    /// The view texts of the rows with that operation name, by access name.
    SMDBResult queryClassViewInfo(SOClassType classType, const std::wstring& className,
                                  const std::wstring& operationName, std::map<std::wstring, std::wstring>& texts,
                                  short transID);
    /// Every row; accesses with their ids and bits from the static-type cache.
    SMDBResult queryAllInfo(StaticTypeViewInfoSeq& views, short transID);
    SMDBResult queryAllNodeRel(ViewNodeSeq& containments, short transID);
    /// The names of the contained classes, by the name of their container.
    SMDBResult queryContainer(std::map<std::wstring, std::set<std::wstring>>& classes, short transID);

private:
    SMDBResult rename(const Renaming& renaming, short transID);
};

struct SMDBStaticTypeViewManagerSingleton : preinit_Singleton<SMDBStaticTypeViewManager> {};

} // namespace Nerbsm
