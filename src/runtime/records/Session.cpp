#include "runtime/records/Session.h"

#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"

namespace Nerbsm {
namespace {

/// A session does not know the kind of its terminal.
constexpr std::int16_t kAnyTerminalType = -1;

} // namespace

Session::Session(std::int32_t sessionID, std::wstring userName, std::vector<std::int32_t> groups,
                 std::vector<std::wstring> groupsName, std::string terminalID, std::int64_t loginDateTime,
                 SMGlobalInfo::UserState state, UserType type, std::int32_t userID, std::int16_t clientType,
                 bool isNeedShow)
    : m_groups(std::move(groups)),
      m_groupsName(std::move(groupsName)),
      m_loginDateTime(static_cast<std::int32_t>(loginDateTime)),
      m_token(sessionID, std::move(userName), state, type, std::move(terminalID), userID),
      m_clientType(clientType),
      m_isNeedShow(isNeedShow)
{
    SM_TRACE(Progress, "Session::Session>>session id :%ld,set time:%ld", sessionID, m_lastFreshTime);
}

void Session::addGroup(std::int32_t groupID, const std::wstring& name)
{
    deleteGroup(groupID, name);
    m_groupsName.push_back(name);
    if (groupID != 0) {
        m_groups.push_back(groupID);
    }
}

void Session::deleteGroup(std::int32_t groupID, const std::wstring& name)
{
    std::erase(m_groupsName, name);
    std::erase(m_groups, groupID);
}

bool Session::operator==(const Session& other) const
{
    return m_groups == other.m_groups && m_token == other.m_token && m_loginDateTime == other.m_loginDateTime &&
           m_isNeedShow == other.m_isNeedShow;
}

SecuritySession Session::convertSession(const Session& session)
{
    SecuritySession record{};
    record.userName = session.getUserName().c_str();
    record.sessionID = session.getSessionID();
    record.state = session.getUserState() == SMGlobalInfo::Inactive ? SESSION_INACTIVE : SESSION_ACTIVE;
    record.loginTime = session.getLoginDateTime();
    record.terminal = session.getTerminalID().c_str();
    record.terminalType = kAnyTerminalType;
    record.userType = session.getUserType();
    record.groups = toSequence<UserGroupNameSeq>(session.getGroupsName(), getUserGroupStruct);
    record.clientType = session.getClientType();
    return record;
}

LoginSessionsSeq Session::convertSessionSeq(const std::vector<Session>& sessions)
{
    return toSequence<LoginSessionsSeq>(sessions, convertSession);
}

} // namespace Nerbsm
