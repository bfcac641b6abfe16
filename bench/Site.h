#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "World.h"
#include "host/Container.h"
#include "support/TempRoot.h"

namespace Bench {

inline constexpr char kPassword[] = "Bench-Secr3t";

/// While it lives, the service hashes passwords at the lowest cost, at which the world's users' are stored, so that it
/// does not store theirs again at the installed cost when they log in; and it forgets the super user's heavier stored
/// form, which would otherwise make each check cost what his costs. Meanwhile only they may log in, since the super
/// user's password would be stored again at the lowest cost. The destructor throws when it cannot set the cost back.
class AtLowestCost {
public:
    AtLowestCost();
    ~AtLowestCost() noexcept(false);
    AtLowestCost(const AtLowestCost&) = delete;
    AtLowestCost& operator=(const AtLowestCost&) = delete;

private:
    void swapWithSettings();

    std::map<std::string, std::string> m_swapped;
};

/// How an installation expresses the rights of a world.
enum class RightsForm { DeviceSets, GrantRows, Subnets };

/// A fresh installation with the default settings in a temporary folder, and its running service. One at a time.
class Site {
public:
    /// The ids that the world's things got, by their numbers.
    struct IDs {
        std::vector<std::int32_t> users;
        std::vector<std::int32_t> groups;
        std::vector<std::int32_t> deviceSets;
        std::vector<std::int32_t> operationSets;
    };

    /// Holds the world's class of objects, and nothing else of it.
    Site();
    /// Holds the whole world. Its users' passwords are stored at the lowest cost of the hash, so that thousands can
    /// log in; the super user's is stored at the default cost.
    Site(const World& world, RightsForm form);

    void start();
    void stop();

    const std::filesystem::path& root() const { return m_root.path(); }
    std::filesystem::path databaseFile() const { return root() / "var/db/smdb.db"; }
    const IDs& ids() const { return m_ids; }

    /// Puts the world's objects into the inventory without telling the service.
    void importObjects(const World& world, RightsForm form) const;

    static Nerbsm::SecurityToken login(const std::string& user, const std::string& password = kPassword);
    static Nerbsm::SecurityToken loginAdministrator();
    static void logout(const Nerbsm::SecurityToken& token);
    /// An operator of no group, with the world's password.
    static void createUser(const Nerbsm::SecurityToken& by, const std::string& name);
    /// Returns once the service has done the work that it put off.
    static void settle();

    /// Logs in further users, in the order of their numbers, until there are `count`.
    void loginUsers(int count);
    const Nerbsm::SecurityToken& tokenOf(int user) const { return m_tokens[user]; }

private:
    Nerbsm::Testing::TempRoot m_root;
    std::unique_ptr<Nerb::Container> m_container;
    IDs m_ids;
    std::vector<Nerbsm::SecurityToken> m_tokens;
};

} // namespace Bench
