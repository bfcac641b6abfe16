#include "runtime/service/SMAssistantImpl.h"

#include <map>

#include "access/AccessCache.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "statictype/SecurityObjectCache.h"

namespace Nerbsm {
namespace {

template <class Holder>
void dumpOf()
{
    Holder::instance()->dump();
}

void do_dump(const wchar_t* what)
{
    const std::map<std::wstring_view, void (*)()> dumps{
        {L"dump SMStaticTypeCache", [] {}}, // a known name, but the catalogue writes nothing
        {L"dump AccessCache", dumpOf<AccessCacheSingleton>},
        {L"dump SOCache", dumpOf<SecurityObjectCacheSingleton>},
        {L"dump DevOprSetManager", dumpOf<DevOprSetManagerSingleton>},
        {L"dump SMGlobalInfo", SMGlobalInfo::dumpAll},
        {L"dump SessionCenter", dumpOf<SessionCenterSingleton>},
    };
    if (what == nullptr || !dumps.contains(what)) {
        throw SMAS_UNKNOWN_COMMAND();
    }
    const ProcessLocks<WriteGuard, ReadGuard> locks;
    dumps.at(what)();
}

} // namespace

void SMAssistantImpl::dump(const wchar_t* what) const
{
    try {
        do_dump(what);
    } catch (const SMAS_UNKNOWN_COMMAND&) {
        SM_TRACE(Failure, "CORBA exception: SMAS_UNKNOWN_COMMAND");
        throw;
    } catch (const CORBA::SystemException&) {
        SM_TRACE(Failure, "CORBA exception: SystemException");
        throw;
    } catch (...) {
        SM_TRACE(Failure, "!!!unknown exception occur");
        throw CORBA::UNKNOWN();
    }
}

std::int16_t SMAssistantImpl::docommand(const wchar_t* command)
{
    try {
        return m_commands.do_exeTestCmd(command != nullptr ? command : L"");
    } catch (const CORBA::SystemException&) {
        SM_TRACE(Failure, "SMAssistantImpl::docommand>>system exception occur");
        throw;
    } catch (...) {
        SM_TRACE(Failure, "SMAssistantImpl::docommand>>unexcept exception occur");
        throw CORBA::UNKNOWN();
    }
}

} // namespace Nerbsm
