#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/core/SMDBManager.h"
#include "idl/Security.h"

namespace Nerbsm {

class EAccessRelation;
class EAccessViewNode;
class EAccessViewNodeRelation;
class StaticType;

/// One row of tbl_AccessViewNodeRelTable: the source contains the target.
struct S_AccessViewNodeRelTable {
    std::int32_t SrcViewNodeSOClassID = 0;
    std::wstring SrcViewNodeKey;
    short SrcViewNodeACFlag = 0;
    std::int32_t TarViewNodeSOClassID = 0;
    std::wstring TarViewNodeKey;
    short TarViewNodeACFlag = 0;
    short ViewNodeRelationType = 0;
};

/// Keeps the dependencies between accesses, the access view nodes and their containments. Names become ids through
/// the static-type cache; one that it does not know gives `UNKNOWN`. The operations that take one record need a
/// transaction. Readers add to what their output holds, except that those ending in "New" replace their sequence.
class SMDBAccessRelationManager : public SMDBManager {
public:
    /// The bits of `modifyAccessViewNode`'s mode.
    static constexpr std::int32_t kModifyName = 2;
    static constexpr std::int32_t kModifyDescription = 4;

    using SMDBManager::SMDBManager;

    /// `EXIST` when it is stored already.
    SMDBResult addAccessRelation(const EAccessRelation& relation, short transID);
    /// Whatever the relation type. `INEXISTENT` when there was none.
    SMDBResult deleteAccessRelation(const EAccessRelation& relation, short transID);
    /// Deletes the access's dependencies in both directions, and its place under a view node.
    SMDBResult deleteRelationOfAccessID(const StaticType& access, short transID);
    /// Takes the accesses out of every operation set.
    SMDBResult deleteOptSetAccessIDMap(const std::vector<std::int32_t>& accessIDs, short transID);

    /// The dependencies whose source is of the class. Only the type and the two access names are filled in.
    SMDBResult queryAccessRelation(SMGlobalInfo::SOClassType classType, const std::wstring& className,
                                   std::vector<EAccessRelation>& relations, short transID);
    SMDBResult queryAccessRelationNew(AccessRelationSeq& relations, short transID);
    SMDBResult queryAccessRelationID(std::map<std::int32_t, std::set<std::int32_t>>& targetsBySource,
                                     std::map<std::int32_t, std::set<std::int32_t>>& sourcesByTarget, short transID);

    /// `EXIST` when the class has a node of that id.
    SMDBResult addAccessViewNode(const EAccessViewNode& node, short transID);
    /// Deletes the node with its relations; the class name "*" stands for every class of the class type. `INEXISTENT`
    /// when there was none.
    SMDBResult deleteAccessViewNode(const EAccessViewNode& node, short transID);
    /// Deletes every node of the class, but not their relations.
    SMDBResult deleteAccessViewNode(std::int32_t classID, short transID);
    /// Changes the name or, when the mode does not ask for that, the description.
    SMDBResult modifyAccessViewNode(const EAccessViewNode& node, std::int32_t mode, short transID);
    /// Whether any class has a node of that id.
    SMDBResult checkAccessViewNodeID(const std::wstring& viewNodeID, short transID, bool& exists);

    /// Only id, name and description are filled in.
    SMDBResult queryAccessViewNode(SMGlobalInfo::SOClassType classType, const std::wstring& className,
                                   std::vector<EAccessViewNode>& nodes, short transID);
    SMDBResult queryAccessViewNodeNew(AccessViewNodeSeq& nodes, short transID);

    /// `EXIST` when some node contains the target already.
    SMDBResult addAccessViewNodeRelation(const EAccessViewNodeRelation& relation, short transID);
    /// A success also when there was none.
    SMDBResult deleteAccessViewNodeRelation(const EAccessViewNodeRelation& relation, short transID);
    /// Deletes the relations whose source is of the first class or whose target is of the second.
    SMDBResult deleteAccessViewNodeRel(std::int32_t sourceClassID, std::int32_t targetClassID, short transID);
    SMDBResult writeAccessViewNodeRelBulk(const std::vector<S_AccessViewNodeRelTable>& rows, short transID);

    /// The relations with the class at either end. The ends' classes are not filled in.
    SMDBResult queryAccessViewNodeRelation(SMGlobalInfo::SOClassType classType, const std::wstring& className,
                                           std::vector<EAccessViewNodeRelation>& relations, short transID);
    SMDBResult queryAccessViewNodeRelationNew(AccessViewNodeRelationSeq& relations, short transID);
    /// The ids of the containing nodes, by the id of the contained node.
    SMDBResult queryAccessViewNodeRelationKey(std::map<std::wstring, std::set<std::wstring>>& containers,
                                              short transID);
    SMDBResult queryAccessViewNodeRelAll(std::vector<S_AccessViewNodeRelTable>& rows, short transID);
};

struct SMDBAccessRelationManagerSingleton : preinit_Singleton<SMDBAccessRelationManager> {};

} // namespace Nerbsm
