#include "platform/tools/ToolRunner.h"

#include <utility>

#include "platform/config/Setting.h"

namespace Nerb {
namespace {

const ToolRunner* currentRunner = nullptr;

} // namespace

int ToolRunner::run(const Command& command) noexcept
{
    try {
        return currentRunner == nullptr ? kNotFound : currentRunner->m_run(command);
    } catch (...) {
        return kFailed;
    }
}

ToolRunner::ToolRunner(Run run) : m_run(std::move(run)), m_previous(std::exchange(currentRunner, this)) {}

ToolRunner::~ToolRunner()
{
    currentRunner = m_previous;
}

bool importSettings(const std::filesystem::path& file)
{
    ConfigAdapter xml;
    ConfigAdapter::Params switches;
    if (xml.init(file) != ConfigAdapter::kDone || xml.getAllSysParam("sm/common/", switches) != ConfigAdapter::kDone) {
        return false;
    }
    for (const auto& [key, value] : switches) {
        const std::string name = key == "sycnRemoteUserGroup" ? "SycnRemoteUserGroup" : key;
        if (Setting::instance()->setParam("/nerb/security/common/" + name, value) != ConfigAdapter::kDone) {
            return false;
        }
    }
    return true;
}

} // namespace Nerb
