#pragma once

#include <utility>
#include <vector>

#include "runtime/records/GrantAccess.h"

namespace Nerbsm {

/// The argument of one decision: who asks, and the requests in the caller's order. It owns the requests, and the
/// decision leaves its answers in their grant flags.
class AccessParam {
public:
    AccessParam() = default;
    AccessParam(GroupIDList groups, std::vector<GrantAccess> requests)
        : m_groups(std::move(groups)), m_requests(std::move(requests))
    {
    }

    const std::vector<GrantAccess>& getParam() const { return m_requests; }
    std::vector<GrantAccess>& getParam() { return m_requests; }
    const GroupIDList& getGroup() const { return m_groups; }
    bool getSuperUserFlag() const { return m_superUser; }

    void setParam(std::vector<GrantAccess> requests) { m_requests = std::move(requests); }
    void setGroup(GroupIDList groups) { m_groups = std::move(groups); }
    void setSuperUserFlag(bool superUser) { m_superUser = superUser; }

private:
    GroupIDList m_groups;
    std::vector<GrantAccess> m_requests;
    bool m_superUser = false;
};

} // namespace Nerbsm
