#pragma once

#include "framework/events/SMEventType.h"
#include "support/Groups.h"
#include "support/Sets.h"
#include "support/SqlFault.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {

/// Two routers, and the group "ops" with its member alice.
class GroupStory : public Service {
protected:
    GroupStory()
    {
        registerClass(L"Router", {L"View", L"Reboot"});
        addRouter("NE=1");
        addRouter("NE=2");
        ops = createGroup(admin(), L"ops");
        userIn(admin(), L"alice", {L"ops"});
    }

    static void addRouter(const std::string& oid) { addNE(oid, "Router"); }

    static AccessInfo on(const std::string& oid, const std::wstring& access) { return request(L"Router", oid, access); }
    static AccessInfo reboot(const std::string& oid = "NE=1") { return on(oid, L"Reboot"); }

    /// Logs in sam, whose SSA group "region" manages NE=1 and nothing else.
    SecurityToken loginSSAOperator()
    {
        grant(admin(), createSSAGroup(admin(), L"region"), on("NE=1", L"MANAGED_RIGHT"));
        return login(userIn(admin(), L"sam", {L"region"}));
    }

    static std::vector<std::wstring> namesOf(const auto& records)
    {
        return toVector(records, [](const auto& record) { return std::wstring(record.name.in()); });
    }

    /// The result and the description of the newest audit record.
    static std::pair<int, std::string> audit()
    {
        const nlohmann::json record = lastAudit();
        return {record["result"], record["detail"]};
    }

    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;
    static constexpr int kPartial = 2;

    std::int32_t ops = 0;
};

} // namespace Nerbsm::Testing
