#pragma once

#include "framework/events/SMEventType.h"
#include "runtime/settings/LogResult.h"
#include "support/Sets.h"

namespace Nerbsm::Testing {

/// Three routers with two commands, an application with one, and two operators: alice in "Operators", and sam, whose
/// SSA group may manage security and manages the first router.
class SetWorld : public Service {
protected:
    static constexpr std::int32_t kReboot = 511;
    static constexpr std::int32_t kReport = 521;
    static constexpr std::int32_t kOperators = 561;
    static constexpr std::int32_t kRegionAdmins = 562;
    static constexpr std::int32_t kNoSuchID = 999;

    SetWorld()
    {
        for (const char* statement : {
                 "insert into tbl_StaticTypeTable values (1, '7_1', '*', '*', '*', 501, 0),"
                 " (1, '7_1', '*', 'MANAGED_RIGHT', '*', 510, 1), (1, '7_1', '*', '11', '*', 511, 5),"
                 " (1, '7_1', '*', '12', '*', 512, 6), (2, '201_8', '*', '*', '*', 502, 0),"
                 " (2, '201_8', '*', '21', '*', 521, 5)",
                 "insert into tbl_StaticTypeViewTable values (1, '7_1', '*', '*', -1, '*', 'Router', ''),"
                 " (1, '7_1', '*', 'MANAGED_RIGHT', -1, '*', 'See', ''), (1, '7_1', '*', '11', -1, '*', 'Reboot', ''),"
                 " (2, '201_8', '*', '21', -1, '*', 'Report', '')",
                 "insert into tbl_SeriesSOClassMap values (501, 1), (502, 2)",
                 "insert into tbl_CmdInfo values (7, 1, 11, 1), (7, 1, 12, 1), (7, 1, 13, 0), (201, 8, 21, 1)",
                 "insert into tbl_CommandAccessMap values (7, 1, 90, 1, '7_1', '11'), (7, 1, 90, 1, '7_1', '12')",
                 "insert into tbl_SecurityObjectTable (SOTypeID, OID, IndexID) values (501, 'NE=1', 531),"
                 " (501, 'NE=2', 532), (501, 'NE=3', 533), (502, '502#201_8', 534)",
                 "insert into tbl_SMGroup (GroupID, GroupName, GroupType, nerb_parentdomainname, nerb_description,"
                 " MaxSession) values (561, 'Operators', 0, 'SM_ROOT', '', -1), (562, 'Region', 5, 'SM_ROOT', '', -1)",
                 "insert into tbl_GroupOprDevMap (GroupID, operation_set_id, device_set_id) values (562, 43, 0)",
                 "insert into tbl_AccessRec values (501, 'NE=1', 562, 1, 0, 0, 0, 0)",
             }) {
            db()->execute(statement);
        }
        plantUser(551, "alice", kOperators);
        plantUser(552, "sam", kRegionAdmins);
        restart();
    }

    static const DomainManagerImpl& domain() { return *DomainManagerSingleton::instance(); }
    static SecurityToken signIn(const wchar_t* user) { return login(user, kAdminPassword); }
    static AccessInfo reboot(const std::string& oid) { return request(L"7_1", oid, L"11"); }

private:
    /// An ordinary user with the super user's password.
    static void plantUser(std::int32_t id, const std::string& name, std::int32_t groupID)
    {
        const std::string copied =
            "UserFullName, nerb_description, nerb_accountvalidity, nerb_passwordexpirydate, nerb_password,"
            " nerb_passwordstatus, nerb_accountinvaliddate, nerb_latestlogindate, nerb_ignoreloginduration,"
            " nerb_pwdvaliddays, nerb_loginduration, nerb_minvaliddays, nerb_lastloginterminal, nerb_lastlogoutdate,"
            " nerb_usinguserinactivepolicy, nerb_userunactivepolicy, nerb_usernologindays, nerb_maxloginnum,"
            " nerb_userinactivetime, IndexID";
        db()->execute("insert into tbl_SMUser (UserID, UserName, nerb_usertype, " + copied + ") select " +
                      std::to_string(id) + ", '" + name + "', 0, " + copied + " from tbl_SMUser where UserID = 1");
        db()->execute("insert into tbl_SMGroupUserMap values (:1, :2, 0)", groupID, id);
        db()->execute("insert into tbl_SMUserACLMap (UserID, ACLID) values (:1, 0)", id);
    }
};

} // namespace Nerbsm::Testing
