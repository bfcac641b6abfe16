#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/records/Session.h"

namespace Nerbsm {

/// Sessions by id, with the indexes and counts that spare a login from scanning them. It has no lock of its own.
///
/// A session is "counted" while it is live and not hidden. Ids and lists come in ascending order of id.
class SessionTable {
public:
    using IDSet = std::set<std::int32_t>;

    /// Null when there is none. Valid until that session is erased.
    const Session* find(std::int32_t sessionID) const
    {
        const auto entry = m_sessions.find(sessionID);
        return entry == m_sessions.end() ? nullptr : &entry->second;
    }

    /// Keeps a session that already has the id.
    void insert(const Session& session);
    void erase(std::int32_t sessionID);
    /// Applies `edit` to a session that exists. It must leave the id alone.
    void change(std::int32_t sessionID, const std::function<void(Session&)>& edit);
    /// Sets the last sign of life of a session that exists.
    void touch(std::int32_t sessionID, std::int64_t now) { m_sessions.at(sessionID).setLastFreshTime(now); }

    /// Copies of the sessions that `wanted` accepts.
    std::vector<Session> select(const std::function<bool(const Session&)>& wanted) const;
    std::vector<Session> copiesOf(const IDSet& sessionIDs) const;
    std::size_t size() const { return m_sessions.size(); }

    const IDSet& ofUser(const std::wstring& userName) const;
    const IDSet& countedOfUser(const std::wstring& userName) const;
    bool anyCounted() const { return !m_countedByUser.empty(); }
    const std::map<std::wstring, int>& countedByGroup() const { return m_countedByGroup; }
    /// The live sessions by user id. Whoever once had one keeps an entry.
    const std::map<std::int32_t, IDSet>& online() const { return m_onlineSessionRel; }

private:
    using UserIndex = std::unordered_map<std::wstring, IDSet>;

    void index(const Session& session);
    void unindex(const Session& session);

    std::unordered_map<std::int32_t, Session> m_sessions;
    UserIndex m_byUser;
    UserIndex m_countedByUser;
    std::map<std::wstring, int> m_countedByGroup;
    std::map<std::int32_t, IDSet> m_onlineSessionRel;
};

} // namespace Nerbsm
