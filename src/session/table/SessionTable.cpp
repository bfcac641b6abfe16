#include "session/table/SessionTable.h"

#include <algorithm>

namespace Nerbsm {

namespace {

const SessionTable::IDSet& idsUnder(const auto& index, const std::wstring& userName)
{
    static const SessionTable::IDSet none;
    const auto entry = index.find(userName);
    return entry == index.end() ? none : entry->second;
}

void removeFrom(auto& index, const Session& session)
{
    const auto entry = index.find(session.getUserName());
    entry->second.erase(session.getSessionID());
    if (entry->second.empty()) {
        index.erase(entry);
    }
}

bool isCounted(const Session& session)
{
    return isLive(session.getStatus()) && session.getIsNeedShow();
}

} // namespace

void SessionTable::insert(const Session& session)
{
    if (m_sessions.try_emplace(session.getSessionID(), session).second) {
        index(session);
    }
}

void SessionTable::erase(std::int32_t sessionID)
{
    if (const auto entry = m_sessions.find(sessionID); entry != m_sessions.end()) {
        unindex(entry->second);
        m_sessions.erase(entry);
    }
}

void SessionTable::change(std::int32_t sessionID, const std::function<void(Session&)>& edit)
{
    Session& stored = m_sessions.at(sessionID);
    Session edited = stored;
    edit(edited);
    unindex(stored);
    stored = std::move(edited);
    index(stored);
}

std::vector<Session> SessionTable::select(const std::function<bool(const Session&)>& wanted) const
{
    IDSet sessionIDs;
    for (const auto& [sessionID, session] : m_sessions) {
        if (wanted(session)) {
            sessionIDs.insert(sessionID);
        }
    }
    return copiesOf(sessionIDs);
}

std::vector<Session> SessionTable::copiesOf(const IDSet& sessionIDs) const
{
    std::vector<Session> sessions;
    sessions.reserve(sessionIDs.size());
    for (const std::int32_t sessionID : sessionIDs) {
        sessions.push_back(m_sessions.at(sessionID));
    }
    return sessions;
}

const SessionTable::IDSet& SessionTable::ofUser(const std::wstring& userName) const
{
    return idsUnder(m_byUser, userName);
}

const SessionTable::IDSet& SessionTable::countedOfUser(const std::wstring& userName) const
{
    return idsUnder(m_countedByUser, userName);
}

void SessionTable::index(const Session& session)
{
    m_byUser[session.getUserName()].insert(session.getSessionID());
    if (isLive(session.getStatus())) {
        m_onlineSessionRel[session.getUserID()].insert(session.getSessionID());
    }
    if (isCounted(session)) {
        m_countedByUser[session.getUserName()].insert(session.getSessionID());
        for (const std::wstring& group : session.getGroupsName()) {
            ++m_countedByGroup[group];
        }
    }
}

void SessionTable::unindex(const Session& session)
{
    removeFrom(m_byUser, session);
    if (isLive(session.getStatus())) {
        m_onlineSessionRel[session.getUserID()].erase(session.getSessionID());
    }
    if (isCounted(session)) {
        removeFrom(m_countedByUser, session);
        for (const std::wstring& group : session.getGroupsName()) {
            if (--m_countedByGroup[group] == 0) {
                m_countedByGroup.erase(group);
            }
        }
    }
}

} // namespace Nerbsm
