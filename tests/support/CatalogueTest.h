#pragma once

#include "db/mappers/SMDBSOManager.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "statictype/StaticTypeCache.h"
#include "support/DatabaseTest.h"

namespace Nerbsm::Testing {

/// An empty database with the catalogue's mappers and the static-type cache.
class CatalogueTest : public DatabaseTest {
protected:
    CatalogueTest() { SMDBSOManagerSingleton::create("SOManager", transactions()); }

    ~CatalogueTest() override
    {
        StaticTypeCacheSingleton::destroy();
        SMDBStaticTypeViewManagerSingleton::destroy();
        SMDBSOManagerSingleton::destroy();
    }

    static SMDBTransactionManager& transactions() { return *SMDBTransactionManagerSingleton::instance(); }

    static StaticType row(const std::wstring& className, const std::wstring& access = L"*",
                          const std::wstring& operation = L"*", SMGlobalInfo::SOClassType classType = SMGlobalInfo::MO)
    {
        return {{classType, className}, access, L"", operation};
    }

    /// Runs a change in a transaction, which is committed whatever the change answers.
    static SMDBResult committed(const std::function<SMDBResult()>& change)
    {
        auto_transaction transaction;
        const SMDBResult result = change();
        const SMDBResult commit = transaction.commit();
        return commit.succeeded() ? result : commit;
    }

    /// Stores a class of series 1, reloads the cache and gives the class's id.
    std::int32_t addClass(const std::wstring& name, const std::vector<std::wstring>& accesses,
                          SMGlobalInfo::SOClassType classType = SMGlobalInfo::MO)
    {
        std::int32_t id = 0;
        auto_transaction transaction;
        EXPECT_TRUE(types.addClass(row(name, L"*", L"*", classType), id, kTransaction).succeeded());
        EXPECT_TRUE(types.addSeriesSOClassMap({id, 1}).succeeded());
        for (const std::wstring& access : accesses) {
            EXPECT_TRUE(types.addAccessID(row(name, access, L"*", classType), kTransaction).succeeded());
        }
        EXPECT_TRUE(transaction.commit().succeeded());
        EXPECT_EQ(cache.refresh(), SMGlobalInfo::SUCCESS);
        return id;
    }

    SMDBStaticTypeManager types{"StaticTypeManager", transactions()};
    SMDBStaticTypeViewManager& views =
        SMDBStaticTypeViewManagerSingleton::create("StaticTypeViewManager", transactions());
    StaticTypeCache& cache = StaticTypeCacheSingleton::create(pool());
};

} // namespace Nerbsm::Testing
