/*
 * Fixture for engine tests on the fresh database that the base class sets up. It supplies awkward
 * texts, large batches of ids and access rows, and it can write settings and draw keys under the
 * test's root. The settings are process-wide, so they are reset when each test ends.
 */
#pragma once

#include <memory>
#include <numeric>

#include "db/engine/SMDBEngine.h"
#include "platform/crypto/Keys.h"
#include "platform/password/EPassword.h"
#include "runtime/Sequences.h"
#include "support/DatabaseTest.h"

namespace Nerbsm::Testing {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class EngineTest : public DatabaseTest {
protected:
    using ID = SMDBEngine::ID;
    using IDs = SMDBEngine::IDs;

    /// Whatever could upset a statement, a pattern or a conversion.
    static inline const std::wstring kAwkward = L"O'Br\u00efen \"%_\\:1 \u4e2d\U0001F511";
    static inline const std::string kAwkwardOID = "NE='1'/%_\\:1 \xE4\xB8\xAD";
    static constexpr int kMany = 5000;

    // Runs before the base class takes down the root folder and the database.
    ~EngineTest() override { SMGlobalInfo::reset(); }

    static IdlBinary octets(std::string_view text) { return EPassword::getIPassword(text); }

    static IDs manyIDs(ID first)
    {
        IDs ids(kMany);
        std::iota(ids.begin(), ids.end(), first);
        return ids;
    }

    // The number at the end keeps the 5000 texts distinct: they end in 1 to 5000.
    static std::vector<std::string> manyOIDs()
    {
        return toVector(manyIDs(1), [](ID id) { return kAwkwardOID + std::to_string(id); });
    }

    /// One row of tbl_AccessRec.
    static DBContentOfAccess grant(ID group, ID object)
    {
        return {.SOTypeID = 7, .SOID = std::to_string(object), .GroupID = group, .ACC = {{0, {1, 0, 0, 0}}}};
    }

    // Binds only the three key fields and writes the rights as literals that match those of
    // `grant`: grant(3, 12) becomes the row 7|12|3|1|0|0|0|0.
    static void store(const DBContentOfAccess& grant)
    {
        db()->execute("insert into tbl_AccessRec values (:1, :2, :3, 1, 0, 0, 0, 0)", grant.SOTypeID, grant.SOID,
                      grant.GroupID);
    }

    /// Writes a parameter file of etc/conf, and loads the settings.
    void configure(const std::string& file, const std::string& name, const std::string& groups) const
    {
        // The file must be there before `init` loads the settings.
        m_root.write("etc/conf/" + file, "<config name=\"" + name + "\">" + groups + "</config>");
        SMGlobalInfo::init();
    }

    void drawKeys()
    {
        Nerb::Keys::create(m_root.path());
        m_keys = std::make_unique<Nerb::Keys>(m_root.path());
    }

private:
    std::unique_ptr<Nerb::Keys> m_keys;
};

} // namespace Nerbsm::Testing
