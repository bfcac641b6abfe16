#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Nerbsm {

/// Runs maintenance commands, on any thread. A command is written "name;key,value;key,value;".
///
/// | name                        | keys                                                                 |
/// |-----------------------------|----------------------------------------------------------------------|
/// | setSessionMode              | mode: "Single", or anything else for several sessions a user         |
/// | changeUserPwdLastChangeDate | user; changeDays; isToFuture: "false" moves the date back            |
/// | setNEUserPolicy             | AllowMultiNEUserOnNE, AllowMultiNEUserToUser: "YES" or "NO"          |
/// | reloadConfig                |                                                                      |
/// | exceptionSessionChk         |                                                                      |
/// | testLock                    | open: "yes" contends for the process-wide locks until a "no" arrives |
class ExeTestCmd {
public:
    enum Result : std::int16_t { Done = 0, Failed = 1, UnknownName = 2, WrongParameter = 3, NoName = 4 };

    using Parameters = std::map<std::wstring, std::wstring>;

    Result do_exeTestCmd(std::wstring_view command);

private:
    Result testLock(const Parameters& parameters);

    std::atomic<bool> m_lockTestRunning = false;
};

} // namespace Nerbsm
