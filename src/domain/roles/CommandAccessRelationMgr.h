#pragma once

#include <map>
#include <optional>
#include <vector>

#include "db/engine/CatalogueRecords.h"
#include "db/engine/RightRecords.h"

namespace Nerbsm {

/// Translates between the commands of the platform's clients and the accesses that guard them. It is read from the
/// database once, and never changes: any thread may ask.
class CommandAccessRelationMgr {
public:
    /// Loads on first use. After a database failure it serves what could be read.
    static CommandAccessRelationMgr* instance();
    static void destroy();

    CommandAccessRelationMgr();

    /// Every access of the command, in the order of loading.
    std::vector<CommandAccessRelation> getCommandAccessRelation(const CmdKey& command) const;
    /// The first command of the access.
    std::optional<CommandAccessRelation> getCommandAccessRelation(const AccessKey& access) const;

private:
    std::map<CmdKey, std::vector<CommandAccessRelation>> m_byCommand;
    std::map<AccessKey, std::vector<CmdKey>> m_byAccess;
};

} // namespace Nerbsm
