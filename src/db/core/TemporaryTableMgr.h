#pragma once

#include <vector>

#include "runtime/Singleton.h"
#include "runtime/records/AccessRecords.h"

class NerbDBConnPool;
class SAPooledConnection;

namespace Nerbsm {

/// Fills the staging table tbl_AccessRecTmp. Keep one transaction open from the filling to the statement that reads
/// the rows: its write lock is what keeps other fillers out.
class TemporaryTableMgr {
public:
    explicit TemporaryTableMgr(NerbDBConnPool* pool) : m_pool(pool) {}

    /// 0 when the table holds exactly one row for each segment of the given records, 1025 when the database failed.
    int addAccess(const std::vector<DBContentOfAccess>& addAccs) const;

    /// The same on a connection that the caller holds. Throws `SAException`.
    static void stage(SAPooledConnection& db, const std::vector<DBContentOfAccess>& records);

private:
    NerbDBConnPool* m_pool;
};

struct TemporaryTableMgrSingleton : preinit_Singleton<TemporaryTableMgr> {};

} // namespace Nerbsm
