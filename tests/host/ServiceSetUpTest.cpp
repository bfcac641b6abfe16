/*
 * Drives the service's start and stop with overridden environment hooks that return chosen codes
 * and write down the order in which they are called. A test fills a map of answers and owns the
 * vector of steps, builds the scripted service over both, and calls `initialize`, then
 * `waitUntilLoaded` and `finalize` where the start succeeds. It compares the result, the recorded
 * steps and, for a failed start, the text in the trace log. The fixture has to stop the
 * installation's own service before it builds a platform on the same root, and starts it again at
 * the end.
 */
#include <fmt/format.h>

#include "host/Container.h"
#include "host/TopologyLink.h"
#include "platform/Platform.h"
#include "runtime/service/SecurityControllerImpl.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

using Nerbsac::kServiceDone;
using Nerbsac::kServiceFailed;
using Nerbsac::kServiceNotNeeded;

/// The platform's answers when the service sets up and closes its environments, by step; a step not named is done.
using Answers = std::map<std::string, int>;

/// The service object on a platform whose environments answer as told, and which records the steps asked of it.
class ScriptedService final : public SecurityControllerImpl {
public:
    // Keeps `steps` by reference, so the caller's vector must outlive the service.
    ScriptedService(Answers answers, std::vector<std::string>& steps) : m_answers(std::move(answers)), m_steps(steps) {}

    // Stays 0 until a Ready block arrives, so a test can tell that the id came with that phase.
    std::int16_t moduleId = 0;

private:
    // Records the step before looking up its answer, so a step that fails is still the last one in
    // the list.
    int answer(const std::string& step)
    {
        m_steps.push_back(step);
        const auto found = m_answers.find(step);
        return found == m_answers.end() ? kServiceDone : found->second;
    }
    // Reads the phase straight from the block, which therefore must not be null and must begin
    // with a `SetUpPhase`.
    static std::string phase(const void* block)
    {
        return *static_cast<const Nerbsac::SetUpPhase*>(block) == Nerbsac::SetUpPhase::Early ? " preInit" : "";
    }

    int initMRBEnv(void* block) override
    {
        const auto& parameters = *static_cast<Nerbsac::MRBParameters*>(block);
        if (parameters.phase == Nerbsac::SetUpPhase::Ready) {
            moduleId = parameters.moduleId;
        }
        return answer("initMRBEnv" + phase(&parameters.phase));
    }
    int initCorbaEnv(void* block) override { return answer("initCorbaEnv" + phase(block)); }
    // A block passed here changes the recorded name, so comparing with `kSetUp` also checks that
    // the service passes null.
    int initAsnEnv(void* block) override { return answer(block ? "initAsnEnv with a block" : "initAsnEnv"); }
    int finiMRBEnv(void*) override { return answer("finiMRBEnv"); }
    int finiAsnEnv(void*) override { return answer("finiAsnEnv"); }
    int finiCorbaEnv(void*) override { return answer("finiCorbaEnv"); }

    Answers m_answers;
    std::vector<std::string>& m_steps;
};

const std::vector<std::string> kSetUp{"initMRBEnv preInit", "initCorbaEnv preInit", "initMRBEnv", "initCorbaEnv",
                                      "initAsnEnv"};
// Not the reverse of the set-up order: the MRB environment is set up first and also closed first.
const std::vector<std::string> kClose{"finiMRBEnv", "finiAsnEnv", "finiCorbaEnv"};

/// The installation's service stops, and the test runs scripted ones on the same platform.
class ServiceSetUp : public Service {
protected:
    ServiceSetUp()
    {
        stop();
        m_logs.emplace(root.path());
        m_platform.emplace(root.path());
        m_topology.emplace(root.path());
    }
    ~ServiceSetUp() override
    {
        m_topology.reset();
        m_platform.reset();
        m_logs.reset();
        start();
    }

    std::string trace() const { return root.read("var/log/trace.log"); }

private:
    // Optional, because plain members would be built before the constructor's `stop()` and
    // destroyed only after the destructor's `start()`.
    std::optional<Nerb::LogFiles> m_logs;
    std::optional<Nerb::Platform> m_platform;
    std::optional<Nerb::TopologyLink> m_topology;
};

TEST_F(ServiceSetUp, OnlyDoneAndNothingToDoLetTheStartGoOn)
{
    struct Case {
        Answers answers;
        int result;
        std::vector<std::string> steps; ///< up to the first failure
        std::string failure;
    };
    // Codes other than done, not needed and failed are reported as "unknown err", and `initialize`
    // returns `kServiceFailed` rather than the code itself. With 7 from "initCorbaEnv", the first
    // four steps of `kSetUp` are recorded and "initAsnEnv" is not reached. Nothing here empties
    // the trace log between cases, so each failing case has a text of its own.
    const std::vector<Case> cases{
        {{}, kServiceDone, kSetUp, ""},
        {{{"initMRBEnv preInit", kServiceNotNeeded}, {"initMRBEnv", kServiceNotNeeded}}, kServiceDone, kSetUp, ""},
        {{{"initMRBEnv preInit", kServiceFailed}},
         kServiceFailed,
         {"initMRBEnv preInit"},
         "fail to initMRBEnv preInit"},
        {{{"initMRBEnv preInit", 1}}, kServiceFailed, {"initMRBEnv preInit"}, "unknown err when initMRBEnv preInit"},
        {{{"initCorbaEnv preInit", kServiceFailed}},
         kServiceFailed,
         {"initMRBEnv preInit", "initCorbaEnv preInit"},
         "fail to initCorbaEnv preInit"},
        {{{"initCorbaEnv", 7}}, kServiceFailed, {kSetUp.begin(), kSetUp.end() - 1}, "unknown err when initCorbaEnv"},
        {{{"initAsnEnv", kServiceFailed}}, kServiceFailed, kSetUp, "fail to initAsnEnv"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.answers));
        std::vector<std::string> steps;
        ScriptedService service(test.answers, steps);
        EXPECT_EQ(service.initialize("", "", "", "", Nerb::Container::defaultParameters()), test.result);
        EXPECT_EQ(steps, test.steps);
        if (test.result == kServiceDone) {
            EXPECT_EQ(service.moduleId, Nerb::kSecurityModule);
            service.waitUntilLoaded();
        } else {
            EXPECT_THAT(trace(), testing::HasSubstr(fmt::format("{}:SecurityControllerImpl::initialize>>{}",
                                                                kServiceFailed, test.failure)));
        }
    }
}

TEST_F(ServiceSetUp, AnEnvironmentThatDoesNotCloseEndsTheStop)
{
    // Unlike at the start, `kServiceNotNeeded` counts as a failure here and ends the closing at
    // that step. When "finiCorbaEnv" fails, all of `kClose` is recorded, and only the result shows
    // the failure.
    for (const auto& [answers, closed] : std::vector<std::pair<Answers, std::vector<std::string>>>{
             {{}, kClose},
             {{{"finiMRBEnv", kServiceFailed}}, {"finiMRBEnv"}},
             {{{"finiMRBEnv", kServiceNotNeeded}}, {"finiMRBEnv"}},
             {{{"finiAsnEnv", 1}}, {"finiMRBEnv", "finiAsnEnv"}},
             {{{"finiCorbaEnv", kServiceFailed}}, kClose},
         }) {
        SCOPED_TRACE(testing::PrintToString(answers));
        std::vector<std::string> steps;
        ScriptedService service(answers, steps);
        ASSERT_EQ(service.initialize("", "", "", "", Nerb::Container::defaultParameters()), kServiceDone);
        service.waitUntilLoaded();
        // Drops the set-up steps, so that only those of `finalize` are compared.
        steps.clear();
        // Success is expected only for the case without answers; a new case whose answers let the
        // stop succeed would need an expected result of its own.
        EXPECT_EQ(service.finalize(), answers.empty() ? kServiceDone : kServiceFailed);
        EXPECT_EQ(steps, closed);
    }
}

TEST(Module, AnswersItsVersionOnlyToItsOwnName)
{
    EXPECT_STREQ(getVersion("SecurityController"), "Nerb-C SecurityService  Nov  1 2013 09:45:01");
    // The match is exact: a difference in case or one trailing space is enough to get no version.
    for (const std::string name : {"", "securitycontroller", "SecurityController ", "Other"}) {
        EXPECT_STREQ(getVersion(name), "");
    }
}

} // namespace
} // namespace Nerbsm::Testing
