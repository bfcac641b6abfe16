/*
 * Plays the story's steps in order, and before each one runs the same operation for callers that
 * should be kept out. The step's gate decides which callers are tried and which refusals are
 * accepted. The administered data is compared before and after the refused calls, and only then is
 * the step played for real, so the next one finds the state it needs.
 */
#include <fmt/format.h>

#include "support/DatabaseTest.h"
#include "support/Sessions.h"
#include "support/Users.h"
#include "system/Story.h"

namespace Nerbsm::Testing {
namespace {

using testing::AnyOf;

/// Without what logins leave behind.
DatabaseTest::Contents administeredData()
{
    settle();
    DatabaseTest::Contents contents = DatabaseTest::contents();
    contents.erase("tbl_SessionTable");
    contents.erase("tbl_SMLoginRec");
    return contents;
}

/// An ordinary user's token with the name, type and id of the super user in it.
SecurityToken promoted(const SecurityToken& ordinary, const SecurityToken& super)
{
    const TokenFields own(ordinary);
    const TokenFields claimed(super);
    // Session id, mark and sign remain those of the ordinary session, so only the claimed identity
    // disagrees with them.
    return tokenFrom(fmt::format("{};{};{};{};{};{};{}", claimed.userName, claimed.userType, own.terminal,
                                 claimed.userID, own.sessionID, own.randMark, own.sign));
}

TEST_F(Story, EveryOperationRefusesTheCallersThatItsGateKeepsOut)
{
    const SecurityToken loggedOut = login(kAdmin, kAdminPassword);
    logout(loggedOut);
    const SecurityToken ordinary = login(userIn(director(), L"mallory"));
    login(kOperator);

    for (const Step& step : steps()) {
        SCOPED_TRACE(step.name);
        // Fetched anew for each step, since the one before may have ended the director's session.
        const SecurityToken super = director();
        const auto before = administeredData();
        const auto refusalFor = [&](const SecurityToken& token) { return refusalOf([&] { step.run(token); }); };

        const std::pair<const char*, SecurityToken> strangers[] = {{"empty", {}},
                                                                   {"forged", forged(super)},
                                                                   {"promoted", promoted(ordinary, super)},
                                                                   {"logged out", loggedOut}};
        for (const auto& [kind, token] : strangers) {
            if (step.gate == Gate::Owner) {
                // The answer is left open for these; what counts is the check below that the data
                // and both sessions are untouched.
                refusalFor(token);
            } else if (step.gate != Gate::Trusted) {
                EXPECT_THAT(refusalFor(token), AnyOf("SM_INVALID_TOKEN", kFailureResult)) << kind;
            }
        }
        if (step.gate == Gate::Right) {
            EXPECT_THAT(refusalFor(ordinary), AnyOf("SM_EXCEED_RIGHT", kFailureResult)) << "ordinary";
        } else if (step.gate == Gate::Veiled) {
            EXPECT_EQ(refusalFor(ordinary), "UNKNOWN");
        }

        // Asserted rather than expected, because later steps build on this state.
        ASSERT_TRUE(administeredData() == before);
        ASSERT_TRUE(isLive(super) && isLive(ordinary));
        play(step);
    }
}

} // namespace
} // namespace Nerbsm::Testing
