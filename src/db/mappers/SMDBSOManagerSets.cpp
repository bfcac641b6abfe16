#include "db/mappers/SMDBSOManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"

namespace Nerbsm {
namespace {

/// Judges additions and removals alike by what the set holds now. 0 when the change may go ahead.
std::int32_t refusalOf(const DevOprSetManager& sets, std::int32_t setID, const SMSOGObjList& toAdd,
                       const SMSOGObjList& toRemove)
{
    if (!sets.isDevSetExist(setID)) {
        SM_TRACE(Failure, "SMDBSOManager::assignSOG>>SOGroup not exist!");
        return SMDBSOManager::UnknownSet;
    }
    std::set<std::int32_t> nested;
    sets.getSubSOGIDs(setID, nested);
    for (const std::int32_t subSetID : toRemove.SOGs) {
        if (!nested.contains(subSetID)) {
            SM_TRACE(Failure, "SMDBSOManager::assignSOG>>SOG not existin SOGList: %d", subSetID);
            return SMDBSOManager::NotNested;
        }
    }
    for (const std::int32_t subSetID : toAdd.SOGs) {
        if (!sets.isDevSetExist(subSetID)) {
            SM_TRACE(Failure, "SMDBSOManager::assignSOG>>SOGID invalid:%d", subSetID);
            return SMDBSOManager::UnknownSubSet;
        }
        if (!nested.insert(subSetID).second) {
            SM_TRACE(Failure, "SMDBSOManager::assignSOG>>SOG existin SOGList: %d", subSetID);
            return SMDBSOManager::AlreadyContained;
        }
    }
    std::set<std::string> members;
    sets.getSubSOIDs(setID, members);
    for (const std::string& oid : toAdd.SOs) {
        if (members.contains(oid)) {
            SM_TRACE(Failure, "SMDBSOManager::assignSOG>>SO existin SOList: %s", oid);
            return SMDBSOManager::AlreadyContained;
        }
    }
    return 0;
}

} // namespace

std::int32_t SMDBSOManager::assignSOG(std::int32_t setID, const SMSOGObjList& toAdd, const SMSOGObjList& toRemove,
                                      short transID)
{
    DevOprSetManager& sets = *DevOprSetManagerSingleton::instance();
    if (const std::int32_t refusal = refusalOf(sets, setID, toAdd, toRemove)) {
        return refusal;
    }
    const SMDBResult result = runAtomically("SMDBSOManager::assignSOG", transID, [&](Db& db) {
        const auto inThisSet = [&](const auto& content) { return Nerb::Sql::arguments(setID, content); };
        db.executeAll("delete from tbl_SOG2SOG where SOGID = :1 and SubSOGID = :2", toRemove.SOGs, inThisSet);
        db.executeAll("delete from tbl_DevSetSOMap where device_set_id = :1 and so_id = :2", toRemove.SOs, inThisSet);
        db.insertAll("tbl_SOG2SOG (SOGID, SubSOGID)", toAdd.SOGs, inThisSet);
        db.insertAll("tbl_DevSetSOMap (device_set_id, so_id)", toAdd.SOs, inThisSet);
    });
    if (!result.succeeded()) {
        return result.getResult();
    }
    sets.delSubSOGInMemory(setID, {toRemove.SOGs.begin(), toRemove.SOGs.end()});
    sets.addSubSOGInMemory(setID, {toAdd.SOGs.begin(), toAdd.SOGs.end()});
    sets.delSubSOInMemory(setID, toRemove.SOs);
    sets.addSubSOInMemory(setID, toAdd.SOs);
    return 0;
}

} // namespace Nerbsm
