/*
 * Gives the tests of remote logins a common base. Settings are changed in the installed files or
 * through the mode, and count only after a reload, which configure() leaves to the caller. A login
 * is then judged by its refusal reason, where no value means that it succeeded, and by the user's
 * groups.
 */
#pragma once

#include "domain/DomainManagerImpl.h"
#include "framework/events/SMEventType.h"
#include "session/login/LoginReason.h"
#include "session/remote/Servers.h"
#include "support/Groups.h"
#include "support/Users.h"

namespace Nerbsm::Testing {

inline constexpr char kRemotePassword[] = "R3mote-Secret";

/// The local groups "ops" and "noc", and steps for logins through a remote server.
class RemoteStory : public Service {
protected:
    RemoteStory()
    {
        createGroup(admin(), L"ops");
        createGroup(admin(), L"noc");
    }

    /// Puts lines before those of an installed file, so that they count.
    void configure(const std::string& file, const std::string& lines)
    {
        const std::string name = "etc/security/" + file;
        // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with
        // the old settings.
        ASSERT_TRUE(Nerb::replaceFile(root.path() / name, lines + '\n' + root.read(name)));
    }

    static void reload() { DomainManagerSingleton::instance()->reLoad3AConf(serviceToken()); }

    static void useMode(const std::string& mode)
    {
        setSetting("common/LoginMode", mode);
        reload();
    }

    /// Nothing when the login succeeds.
    static std::optional<LoginReason> refusal(const std::wstring& user, std::string_view password = kRemotePassword)
    {
        try {
            login(user, password);
            return std::nullopt;
        } catch (const SM_LOGIN_FAILURE& failure) {
            return reasonOf(failure);
        }
    }

    static std::set<std::wstring> groupsOf(const std::wstring& user)
    {
        const auto names = db()->column<std::wstring>(
            "select g.GroupName from tbl_SMGroup g join tbl_SMGroupUserMap m on m.GroupID = g.GroupID where m.UserID = "
            ":1",
            userID(user));
        // Every look at the groups also compares the cache with the database, so a login that
        // updates only one of them fails here.
        EXPECT_THAT(SMRelCacheMgr::instance()->getAllUserGroupsByUser(user), testing::UnorderedElementsAreArray(names));
        return {names.begin(), names.end()};
    }

    static constexpr std::nullopt_t kAdmitted = std::nullopt;
};

} // namespace Nerbsm::Testing
