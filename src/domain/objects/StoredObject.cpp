/*
 * Resolves a security object to its database row. The class type, class name and OID are first
 * turned into the internal OID, which then narrows the query.
 */
#include "domain/objects/StoredObject.h"

#include "db/mappers/SMDBSOManager.h"
#include "framework/SMManagerBase.h"
#include "runtime/records/Conversions.h"

namespace Nerbsm {

std::string internalOIDOf(const SecurityObject& object)
{
    return getIOID(SecurityObjType::getIClassType(object.classType), object.className.in(), object.oid.in());
}

std::optional<std::int32_t> findStoredObject(const SecurityObject& object)
{
    std::vector<DomainSO> objects;
    std::vector<std::int32_t> rowIDs;
    SMManagerBase::handleSMDBResult(SMDBSOManagerSingleton::instance()->query(
        SMDBSOManager::kAnyDomainFlag, SecurityObjType::getIClassType(object.classType), object.className.in(),
        internalOIDOf(object), objects, rowIDs, kNoTransaction, SMGlobalInfo::DISP_ALL));
    // Several matching rows give nothing, just as no row does, so a caller cannot tell an
    // ambiguous object from an absent one.
    return rowIDs.size() == 1 ? std::optional(rowIDs.front()) : std::nullopt;
}

} // namespace Nerbsm
