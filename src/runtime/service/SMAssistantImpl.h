#pragma once

#include <cstdint>

#include "idl/Assistant.hh"
#include "runtime/Singleton.h"
#include "runtime/service/ExeTestCmd.h"

namespace Nerbsm {

/// The maintenance entry for support staff. It checks no token: the servant layer decides who may call it.
class SMAssistantImpl {
public:
    /// Writes one cache to the trace, such as "dump SessionCenter". Throws SMAS_UNKNOWN_COMMAND.
    void dump(const wchar_t* what) const;

    /// Runs a command of `ExeTestCmd`, and answers its `Result`.
    std::int16_t docommand(const wchar_t* command);

private:
    ExeTestCmd m_commands;
};

struct SMAssistantSingleton : preinit_Singleton<SMAssistantImpl> {};

} // namespace Nerbsm
