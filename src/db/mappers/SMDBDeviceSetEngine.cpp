#include "db/mappers/SMDBDeviceSetEngine.h"

#include "db/mappers/BulkCall.h"

namespace Nerbsm {

int SMDBDeviceSetEngine::insertDeviceSetBulk(const std::vector<S_DeviceSet>& sets)
{
    return Engine::insertBulk("SMDBDeviceSetEngine::insertDeviceSetBulk", "tbl_DeviceSet", sets, [](const auto& set) {
        return Nerb::Sql::arguments(set.ID, set.Name, set.Desc, set.Type, set.OriginalID, set.SeriesID);
    });
}

int SMDBDeviceSetEngine::queryDeviceSetAll(std::vector<S_DeviceSet>& sets)
{
    const auto read = [](auto row, auto& set) {
        row.into(set.ID, set.Name, set.Desc, set.Type, set.OriginalID, set.SeriesID);
    };
    return Engine::readAll("SMDBDeviceSetEngine::queryDeviceSetAll", sets, read,
                           "select device_set_id, device_set_name, device_set_desc, Type, OriginalID, SeriesID "
                           "from tbl_DeviceSet order by device_set_id");
}

int SMDBDeviceSetEngine::deleteDevSetSOMapBySOID(const std::vector<std::string>& oids)
{
    return Engine::deleteByKeys("SMDBDeviceSetEngine::deleteDevSetSOMapBySOID",
                                "delete from tbl_DevSetSOMap where so_id in (:1)", oids);
}

} // namespace Nerbsm
