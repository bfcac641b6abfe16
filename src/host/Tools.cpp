/*
 * Maps the words of a tool's command to a call into the service that runs in this process, and the
 * call's success to an exit code. A command that matches none of the forms gives `kNotFound`,
 * which keeps it apart from one that ran and failed.
 */
#include "host/Tools.h"

#include "domain/DomainManagerImpl.h"
#include "framework/token/SMToken.h"
#include "runtime/service/SMAssistantImpl.h"

namespace Nerb {
namespace {

bool reloadSettings()
{
    return Nerbsm::SMAssistantSingleton::instance()->docommand(L"reloadConfig;") == Nerbsm::ExeTestCmd::Done;
}

bool reloadAuthentication()
{
    Nerbsm::SecurityToken token;
    // The reload needs a token, so a failure here returns before the domain manager is touched.
    if (Nerbsm::SMToken::createServiceToken(Tool::kAuthConfig, token) != Nerbsm::SMGlobalInfo::SUCCESS) {
        return false;
    }
    Nerbsm::DomainManagerSingleton::instance()->reLoad3AConf(token);
    return true;
}

int statusOf(bool done)
{
    return done ? ToolRunner::kDone : ToolRunner::kFailed;
}

} // namespace

int runToolInProcess(const ToolRunner::Command& command)
{
    using Command = ToolRunner::Command;
    // The size is checked first, since the words are then read by index; the third is the argument
    // of the import.
    if (command.size() == 3 && command[0] == Tool::kSettingsImport && command[1] == Tool::kImport) {
        return statusOf(importSettings(command[2]));
    }
    if (command == Command{Tool::kServiceAdmin, Tool::kReload}) {
        return statusOf(reloadSettings());
    }
    if (command == Command{Tool::kAuthConfig, Tool::kReload}) {
        return statusOf(reloadAuthentication());
    }
    return ToolRunner::kNotFound;
}

} // namespace Nerb
