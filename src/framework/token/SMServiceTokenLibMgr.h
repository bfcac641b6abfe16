#pragma once

#include <ace/DLL.h>

#include <string>

#include "idl/Security.h"

/// Loads the library that makes and recognises the tokens of other platform services.
///
/// The library is looked for once. Without it, or without one of its entries, no service token can be made and none
/// is recognised. Both questions take no lock.
class SMServiceTokenLibMgr {
public:
    /// Loads the library on first use.
    static SMServiceTokenLibMgr* instance();
    /// Closes the library. No call may be running.
    static void destroy();

    SMServiceTokenLibMgr();

    /// The library's result; 0, with `out` untouched, when the entry is missing.
    int getServiceToken(const std::string& user, const std::string& terminal, const std::string& componentName,
                        Nerbsm::SecurityToken& out) const;
    bool isServiceToken(const Nerbsm::SecurityToken& token) const;

private:
    ACE_DLL m_library;
    int (*m_getServiceToken)(const std::string&, const std::string&, const std::string&,
                             Nerbsm::SecurityToken&) = nullptr;
    bool (*m_isServiceToken)(const Nerbsm::SecurityToken&) = nullptr;
};
