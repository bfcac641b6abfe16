#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class NerbDBConnPool;

namespace Nerbsm {

/// Finds where the row ids go on. Table and column names are the system's own, never a caller's input.
class SMIDCollector {
public:
    static constexpr std::int32_t kFirstRowID = 100000000;

    /// What `IDGenerator` is made or refreshed from: the id after the largest in the eight tables that share the id
    /// space, and at least `kFirstRowID`. Empty above the id limit; nothing when a table could not be read.
    static std::optional<std::vector<std::int32_t>> nextRowIDs(NerbDBConnPool* pool);

    /// Puts the id after the largest in the given (table, column) pairs into `ids`, unless it is above `idLimit`.
    /// Throws `SAException` when a table cannot be read.
    SMIDCollector(NerbDBConnPool* pool, const std::map<std::string, std::string>& idColumns, std::string idTable,
                  std::int32_t idLimit, std::vector<std::int32_t>& ids);

    /// Moves the ids of the id table to the end of `ids`. Gives 1; throws `SAException`.
    short getID(std::vector<std::int32_t>& ids) const;
    /// Writes one row for each id. Gives 1; throws `SAException`.
    static short putID(NerbDBConnPool* pool, const std::string& table, const std::vector<std::int32_t>& ids);

private:
    NerbDBConnPool* m_pool;
    std::string m_idTable;
};

} // namespace Nerbsm
