#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBAccessRelationManager.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "domain/DomainManagerImpl.h"
#include "framework/ProcessLocks.h"
#include "framework/SMManagerBase.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

using Base = SMManagerBase;

/// Four users, each alone in a group of the same name, and all with the administrator's password.
class Rights : public Service {
protected:
    Rights()
    {
        plant(L"manager", SM_ADMIN_GROUP);
        plant(L"granted", NORMAL_GROUP);
        plant(L"ungranted", NORMAL_GROUP);
        plant(L"regional", SSA_GROUP);
        restart();
    }

    static void plant(const std::wstring& name, SM_USERGROUP_TYPE type)
    {
        const std::optional<SMUserInfo> cached = Base::getSMCacheMgr()->getUserCacheInfo(kAdmin);
        ASSERT_TRUE(cached.has_value());
        SMUserInfo user = cached.value(); // NOLINT(bugprone-unchecked-optional-access): asserted above
        user.userName = name;
        user.userType = INTERNAL_USER;
        SMUserGroupInfo group{.groupName = name, .groupType = type};
        std::int32_t privateGroup = 0;
        ASSERT_EQ(SMDBEngine::CreateUser(&user, {}, L"_private_" + name, privateGroup, {}, false), STATUS_OK);
        ASSERT_EQ(SMDBEngine::CreateGroup(group), STATUS_OK);
        db()->execute("insert into tbl_SMGroupUserMap values (:1, :2, 0)", group.groupID, user.userID);
        db()->execute("insert into tbl_SMUserACLMap (UserID, ACLID) values (:1, 0)", user.userID);
    }

    static SecurityToken as(const std::wstring& name) { return login(name, kAdminPassword); }
    static std::int32_t user(const std::wstring& name) { return Base::getSMObjectID(SMClass::kUser, name); }
    static std::int32_t group(const std::wstring& name) { return Base::getSMObjectID(SMClass::kUserGroup, name); }

    static void setSecurityAccess(const std::wstring& groupName, const std::wstring& access, bool grant)
    {
        AuthInfo change{
            request(L"SecurityApplication", "SecurityApplication", access, SO_APP), {}, GRANT_OBJ_OP, grant};
        const ChangeLocks locks;
        Base::local_grantAccess(kNoTransaction, group(groupName), toSequence<AuthInfoSeq>({change}));
    }

    static void letManage(const std::wstring& groupName, std::int32_t userID)
    {
        AccessCenter::Rows rows;
        Base::getEffectMOAcc({userID}, MO_USER, {group(groupName)}, rows);
        Base::handleSMDBResult(AccessCenterSingleton::instance()->updateGroupAccess({}, rows, kNoTransaction));
    }

    static std::string attempt(const SecurityToken& token, const wchar_t* operation)
    {
        return refusalOf([&] {
            Base::checkSMToken(token);
            Base::checkSMAccess(token, operation);
        });
    }
};

TEST_F(Rights, AGuardedOperationIsForManagersAndThoseGrantedItsAccess)
{
    const SecurityToken granted = as(L"granted");
    const SecurityToken ungranted = as(L"ungranted");
    SecurityToken forged = admin();
    forged[forged.length() - 1] ^= 1;
    setSecurityAccess(L"granted", L"Manage_Security", true);

    for (const SecurityToken& token : {admin(), serviceToken(), as(L"manager"), granted}) {
        EXPECT_EQ(attempt(token, L"createUser"), "");
    }
    EXPECT_EQ(attempt(ungranted, L"createUser"), "SM_EXCEED_RIGHT");
    EXPECT_EQ(attempt(forged, L"createUser"), "SM_INVALID_TOKEN");
    EXPECT_EQ(attempt(ungranted, L"getSystemMode"), "");
    EXPECT_EQ(attempt(granted, L"noSuchOperation"), "SM_EXCEED_RIGHT");
    EXPECT_EQ(attempt(admin(), L"noSuchOperation"), "");

    setSecurityAccess(L"granted", L"*", false);
    EXPECT_EQ(attempt(granted, L"createUser"), "SM_EXCEED_RIGHT");
}

TEST_F(Rights, RestrictedModeSendsEvenTheSuperUserThroughTheEngine)
{
    const SecurityToken token = admin();
    setSetting("smfilter/RestrictedAccess/security/AccessName", "Monitor_User");
    DomainManagerSingleton::instance()->setSystemRestricted(1);

    EXPECT_NO_THROW(Base::checkSMAccessByAccessID(token, L"Monitor_User"));
    EXPECT_EQ(attempt(token, L"getSystemMode"), "");
    EXPECT_EQ(attempt(token, L"createUser"), "SM_EXCEED_RIGHT");
}

TEST_F(Rights, OnlySSAGroupsGiveTheRightToManage)
{
    const std::int32_t held = user(L"ungranted");
    const std::int32_t other = user(L"manager");
    letManage(L"regional", held);
    letManage(L"granted", held);
    const SecurityToken regional = as(L"regional");
    const SecurityToken ordinary = as(L"granted");

    EXPECT_NO_THROW(Base::checkSMManageAccess(regional, MO_USER, held));
    EXPECT_THROW(Base::checkSMManageAccess(regional, MO_USER, std::vector{held, other}), SM_EXCEED_RIGHT);
    EXPECT_THROW(Base::checkSMManageAccess(regional, MO_USER_GROUP, group(L"ungranted")), SM_EXCEED_RIGHT);
    EXPECT_THROW(Base::checkSMManageAccess(ordinary, MO_USER, held), SM_EXCEED_RIGHT);
    EXPECT_THROW(Base::checkUserIsSecurityOrSSAGroup(ordinary), SM_EXCEED_RIGHT);
    EXPECT_NO_THROW(Base::checkSMManageAccess(as(L"manager"), MO_USER, other));
    EXPECT_THROW(Base::checkSMManageAccess(admin(), std::string("NE=404")), SM_UNKNOWN_SECURITY_OBJECT);

    std::vector ids{other, held};
    Base::filterSMManageAccess(regional, MO_USER, ids);
    EXPECT_THAT(ids, testing::ElementsAre(held));

    const std::optional<std::int32_t> allObjects =
        db()->value<std::int32_t>("select device_set_id from tbl_DeviceSet where Type = 3");
    ASSERT_TRUE(allObjects.has_value());
    const std::int32_t allObjectsID = allObjects.value(); // NOLINT(bugprone-unchecked-optional-access): asserted above
    EXPECT_NO_THROW(Base::checkSMManageAccess(ordinary, MO_DEVICE_SET, std::set{allObjectsID}));
    EXPECT_THROW(Base::checkSMManageAccess(ordinary, MO_DEVICE_SET, allObjectsID), SM_EXCEED_RIGHT);
}

TEST_F(Rights, AnObjectsFdnComesFromItsName)
{
    EXPECT_EQ(Base::getSMObjectFDN(SMClass::kUser, L"granted"), ".1.1.1." + std::to_string(user(L"granted")));
    EXPECT_EQ(Base::getSMObjectFDN(SMClass::kUserGroup, L"granted"), ".2.2.2." + std::to_string(group(L"granted")));
    EXPECT_STREQ(thrownBy<SM_UNKNOWN_USER>([] { Base::getSMObjectFDN(SMClass::kUser, L"nobody"); }).users[0].name,
                 L"nobody");
}

TEST_F(Service, AManagerReachesTheRunningMappers)
{
    struct Manager : Base {
        using Base::getDBSAMgr;
        using Base::getDBStaticMgr;
        using Base::getDBStaticViewMgr;
        using Base::getDBTransactionMgr;
    };
    ASSERT_NE(Manager::getDBTransactionMgr(), nullptr);
    EXPECT_EQ(Manager::getDBTransactionMgr(), SMDBTransactionManagerSingleton::instance());
    EXPECT_EQ(Manager::getDBStaticMgr(), SMDBStaticTypeManagerSingleton::instance());
    EXPECT_EQ(Manager::getDBStaticViewMgr(), SMDBStaticTypeViewManagerSingleton::instance());
    EXPECT_EQ(Manager::getDBSAMgr(), SMDBAccessRelationManagerSingleton::instance());
    EXPECT_NE(Manager::getDBSAMgr(), nullptr);
}

TEST_F(Service, AnUnknownObjectIsNamedInItsException)
{
    std::wstring name = L"nobody";
    EXPECT_STREQ(thrownBy<SM_UNKNOWN_USER>([&] { Base::getUserNameByID(0, name); }).users[0].name, L"nobody");
    EXPECT_EQ(thrownBy<SM_UNKNOWN_GROUP>([] { Base::getSMObjectName(SMClass::kUserGroup, ".2.2.2.9"); }).groups[0].id,
              9);
    EXPECT_EQ(Base::getSMObjectID(SMClass::kTerminal, name), 0);
}

} // namespace
} // namespace Nerbsm::Testing
