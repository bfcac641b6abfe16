#pragma once

#include "framework/events/SMEventType.h"
#include "platform/os/Utf8.h"
#include "runtime/settings/LogResult.h"
#include "support/SqlFault.h"
#include "support/Users.h"

namespace Nerbsm::Testing {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

/// An installation with the routers NE=1 and NE=2 and these groups: Operators, who may reboot NE=1; Clerks, who hold
/// the right to manage security but manage nobody; and Regional, an SSA group with that right, which manages Operators.
class Accounts : public Service {
protected:
    static constexpr int kOperators = 501;
    static constexpr int kRegional = 503;

    Accounts()
    {
        db()->runScript(R"(
            insert into tbl_StaticTypeTable (SOClassType, SOClassName, OperationName, AccessName, AuditCategory, ID, AccessBit)
            values (1, 'Router', '*', '*', '*', 5000, 0), (1, 'Router', '*', 'MANAGED_RIGHT', '*', 5001, 1),
                   (1, 'Router', '*', 'Reboot', '*', 5002, 5);
            insert into tbl_SeriesSOClassMap (SOClassID, SeriesID) values (5000, 1);
            insert into tbl_SecurityObjectTable values (5000, 'NE=1', '.0.0', 0, 6001), (5000, 'NE=2', '.0.0', 0, 6002);
            insert into tbl_SMGroup (GroupID, GroupName, GroupType, nerb_parentdomainname, nerb_description)
            values (501, 'Operators', 0, '', ''), (502, 'Clerks', 0, '', ''), (503, 'Regional', 5, '', '');
            insert into tbl_AccessRec values (5000, 'NE=1', 501, 17, 0, 0, 0, 0), (104, '501', 503, 1, 0, 0, 0, 0);
            insert into tbl_AccessRec select SOTypeID, OID, GroupID, 17, 0, 0, 0, 0
            from tbl_SecurityObjectTable, tbl_SMGroup where SOTypeID = 101 and GroupID in (502, 503))");
        restart();
    }

    static UserNameSeq named(const std::vector<std::wstring>& names)
    {
        return toSequence<UserNameSeq>(names, userNamed);
    }

    static bool exists(const std::wstring& name)
    {
        return refusalOf([&] { userID(name); }).empty();
    }

    static bool mayReboot(const SecurityToken& token) { return may(token, request(L"Router", "NE=1", L"Reboot")); }

    /// Expects the exception, and the reason in the operation's audit record.
    static void expectRefusal(const std::string& exception, LogResult reason, const std::function<void()>& operation)
    {
        EXPECT_EQ(refusalOf(operation), exception);
        EXPECT_THAT(lastAudit()["detail"].get<std::string>(), HasSubstr(narrow(textOf(reason))));
    }
};

} // namespace Nerbsm::Testing
