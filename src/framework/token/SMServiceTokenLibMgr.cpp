#include "framework/token/SMServiceTokenLibMgr.h"

#include "framework/OnDemand.h"
#include "platform/log/Trace.h"
#include "platform/os/Root.h"

namespace {

constexpr char kLibraryName[] = "ProductAccessMgrImpl";
constexpr int kLoaderModule = 1;

Nerbsm::OnDemand<SMServiceTokenLibMgr> theLoader;

template <class Entry>
void findEntry(ACE_DLL& library, const char* name, Entry& entry)
{
    entry = reinterpret_cast<Entry>(library.symbol(name));
    if (!entry) {
        Nerb::TraceClient::write(kLoaderModule, Nerb::TraceLevel::Failure, "Cannot find %s in dll", {name});
    }
}

} // namespace

SMServiceTokenLibMgr* SMServiceTokenLibMgr::instance()
{
    return theLoader.get();
}

void SMServiceTokenLibMgr::destroy()
{
    theLoader.release();
}

SMServiceTokenLibMgr::SMServiceTokenLibMgr()
{
    // Whatever this library accepts has every right, so it is never looked for along a search path.
    const std::filesystem::path file = Nerb::libraryPath() / (std::string(kLibraryName) + ACE_DLL_SUFFIX);
    if (m_library.open(file.c_str()) != 0) {
        Nerb::TraceClient::write(kLoaderModule, Nerb::TraceLevel::Failure, "DLL error %s:%s",
                                 {file, m_library.error()});
        return;
    }
    findEntry(m_library, "getServiceToken", m_getServiceToken);
    findEntry(m_library, "isServiceToken", m_isServiceToken);
}

int SMServiceTokenLibMgr::getServiceToken(const std::string& user, const std::string& terminal,
                                          const std::string& componentName, Nerbsm::SecurityToken& out) const
{
    return m_getServiceToken ? m_getServiceToken(user, terminal, componentName, out) : 0;
}

bool SMServiceTokenLibMgr::isServiceToken(const Nerbsm::SecurityToken& token) const
{
    return m_isServiceToken && m_isServiceToken(token);
}
