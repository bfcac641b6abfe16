#pragma once

#include "db/core/SMDBTransactionManager.h"
#include "statictype/StaticTypeCache.h"
#include "support/EngineTest.h"

namespace Nerbsm::Testing {

/// For the mappers that turn names into ids: the managed-object classes Router and Switch and the application class
/// Tool. Each has the accesses Read and Write, whose ids are the class's plus 1 and plus 2.
class MapperTest : public EngineTest {
protected:
    static constexpr ID kRouter = 10;
    static constexpr ID kSwitch = 20;
    static constexpr ID kTool = 30;

    MapperTest()
    {
        addClass(SMGlobalInfo::MO, "Router", kRouter);
        addClass(SMGlobalInfo::MO, "Switch", kSwitch);
        addClass(SMGlobalInfo::APP, "Tool", kTool);
        StaticTypeCacheSingleton::create(pool()).refresh();
    }

    ~MapperTest() override { StaticTypeCacheSingleton::destroy(); }

    SMDBTransactionManager& transactions = *SMDBTransactionManagerSingleton::instance();

private:
    static void addClass(SMGlobalInfo::SOClassType type, const char* name, ID id)
    {
        db()->execute(
            "insert into tbl_StaticTypeTable (SOClassType, SOClassName, OperationName, AccessName, AuditCategory, ID, "
            "AccessBit) values (:1, :2, '*', '*', '*', :3, 0), (:1, :2, '*', 'Read', '*', :3 + 1, 5), "
            "(:1, :2, '*', 'Write', '*', :3 + 2, 6)",
            type, name, id);
        db()->execute("insert into tbl_SeriesSOClassMap (SOClassID, SeriesID) values (:1, 1)", id);
    }
};

} // namespace Nerbsm::Testing
