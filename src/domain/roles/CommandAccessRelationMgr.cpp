/*
 * Answers which accesses a command has, and which command stands behind an access, from two maps
 * that one database query fills in the constructor. The single instance is obtained through
 * `instance` and given up through `destroy`. Lookups return copies, so an answer does not depend
 * on the maps after the call.
 */
#include "domain/roles/CommandAccessRelationMgr.h"

#include "db/mappers/SMDBStaticTypeManager.h"
#include "framework/OnDemand.h"
#include "platform/log/Trace.h"

namespace Nerbsm {

namespace {

OnDemand<CommandAccessRelationMgr> theRelations;

} // namespace

CommandAccessRelationMgr* CommandAccessRelationMgr::instance()
{
    return theRelations.get();
}

void CommandAccessRelationMgr::destroy()
{
    theRelations.release();
}

CommandAccessRelationMgr::CommandAccessRelationMgr()
{
    const SMDBResult result =
        SMDBStaticTypeManagerSingleton::instance()->getAllCommandAccessRelation(m_byCommand, m_byAccess);
    if (!result.succeeded()) {
        SM_TRACE(Failure,
                 "CommandAccessRelationMgr::CommandAccessRelationMgr>>Get command and access relation from db failed, "
                 "message is %s",
                 result.getDesc());
    }
}

std::vector<CommandAccessRelation> CommandAccessRelationMgr::getCommandAccessRelation(const CmdKey& command) const
{
    const auto entry = m_byCommand.find(command);
    if (entry == m_byCommand.end()) {
        SM_TRACE(Progress, "CommandAccessRelationMgr::getCommandAccessRelation>>Can not find relation for CmdID %d",
                 command.CmdID);
        // An unknown command is no error: a caller that loops over the answer simply does nothing.
        return {};
    }
    return entry->second;
}

std::optional<CommandAccessRelation> CommandAccessRelationMgr::getCommandAccessRelation(const AccessKey& access) const
{
    const auto entry = m_byAccess.find(access);
    // The second test protects the call of front() below, which is undefined for an empty list.
    if (entry == m_byAccess.end() || entry->second.empty()) {
        SM_TRACE(Detail,
                 "CommandAccessRelationMgr::getCommandAccessRelation>>The relation is not exist, accessName is %ls",
                 access.accessName);
        return std::nullopt;
    }
    // This map keeps only the commands, so the relation is put together from the command found and
    // the access asked for.
    const CmdKey& command = entry->second.front();
    return CommandAccessRelation{command.ObjectTID, command.ObjectSubTID, command.CmdID,
                                 access.classType,  access.className,     access.accessName};
}

} // namespace Nerbsm
