#pragma once

#include "domain/DomainManagerImpl.h"
#include "framework/events/SMEventType.h"
#include "statictype/SecurityObjectCache.h"
#include "support/Groups.h"
#include "support/Sets.h"
#include "support/SqlFault.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {

/// An installation with the class "Router", and a logged-in operator who is alone in a group without rights.
class Topology : public Service {
protected:
    struct Operator {
        std::int32_t group = 0;
        SecurityToken token;
    };

    Topology()
    {
        registerClass(L"Router", {L"Reboot", L"Upgrade"});
        alice = newOperator(L"alice");
    }

    static const DomainManagerImpl& domain() { return *DomainManagerSingleton::instance(); }

    Operator newOperator(const std::wstring& name)
    {
        const std::int32_t group = createGroup(admin(), name + L"-group");
        return {group, login(userIn(admin(), name, {name + L"-group"}))};
    }

    void restartWithAlice()
    {
        restart();
        alice.token = login(L"alice");
    }

    void grantSubnet(const Operator& who, std::int32_t setID)
    {
        DevOprAccStruct sets = pairOfSets(setID, kDefaultMOOperationSetID);
        append(sets.VisibleDevSet, setID);
        userGroups().addGroupAccess(admin(), who.group, {}, sets);
    }

    static AccessInfo reboot(const std::string& dn) { return request(L"Router", dn, L"Reboot"); }

    static bool isObject(const std::string& oid)
    {
        const bool stored = count("tbl_SecurityObjectTable where OID = :1", oid) == 1;
        EXPECT_EQ(SecurityObjectCacheSingleton::instance()->SOExist(oid), stored) << "the cache disagrees on " << oid;
        return stored;
    }

    /// Fails each statement of `change` in turn, checking after every failure, until it gets through.
    static void failEachStatement(const std::function<bool()>& change, const std::function<void()>& expectUnchanged)
    {
        for (int position = 1;; ++position) {
            SCOPED_TRACE(position);
            settle();
            const SqlFault fault(pool(), SqlFault::nth(position));
            bool done = false;
            refusalOf([&] { done = change(); });
            if (done || !fault.fired()) {
                EXPECT_TRUE(done);
                EXPECT_FALSE(fault.fired());
                return;
            }
            expectUnchanged();
        }
    }

    Operator alice;
};

} // namespace Nerbsm::Testing
