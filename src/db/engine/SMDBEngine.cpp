/*
 * Owns the engine's single instance and opens the connection pool that the engine methods draw on.
 * `Instance` comes before `SMDBInit`, because constructing the engine destroys the pool manager.
 * The pool itself belongs to `DBConnMgrSingleton`, where `GetDBSource` looks it up on each call.
 */
#include "db/engine/SMDBEngine.h"

#include "db/core/DBConnMgr.h"
#include "platform/config/SysConfigure.h"
#include "platform/crypto/Crypto.h"
#include "platform/log/Trace.h"
#include "platform/sql/Database.h"
#include "platform/sql/SAException.h"

namespace Nerbsm {

std::unique_ptr<SMDBEngine> SMDBEngine::m_instance;

SMDBEngine::SMDBEngine()
{
    DBConnMgrSingleton::destroy();
}

SMDBEngine* SMDBEngine::Instance()
{
    // There is no lock around this check, so the first call must be over before other threads call
    // it. After `destory` the next call constructs again, and so closes an open pool.
    if (!m_instance) {
        m_instance.reset(new SMDBEngine);
    }
    return m_instance.get();
}

void SMDBEngine::destory()
{
    m_instance.reset();
}

bool SMDBEngine::SMDBInit()
{
    // An open pool is kept as it is; changed settings are not read.
    if (GetDBSource() != nullptr) {
        return true;
    }

    const std::string& name = SMGlobalInfo::getSMDBDatabaseName();
    const std::string& server = SMGlobalInfo::getSMDBServerName();
    const std::string& user = SMGlobalInfo::getSMDBUserName();
    const std::string& type = SMGlobalInfo::getSMDBType();
    const unsigned maxConn = SMGlobalInfo::getSMDBMaxConn();
    const unsigned minConn = SMGlobalInfo::getSMDBMinConn();

    std::map<std::string, std::string> entry;
    SysConfigure::getDBServerInfoByDBName(name, entry);
    const bool opened = DBConnMgrSingleton::create().initDBConnPool(
        name, server, user, entry["password"], type, maxConn, minConn, SMGlobalInfo::getSMDBLockTimeout(),
        SMGlobalInfo::getSMDBStatementTimeout());
    // Runs before the result is looked at, so the passwords in this map are wiped after a failure
    // too. A missing key is just added as an empty string.
    for (const char* secret : {"password", "superPassword"}) {
        Nerb::wipe(entry[secret]);
    }

    if (!opened) {
        // Removes the manager created above, so that `GetDBSource` gives null again and a later
        // `SMDBInit` starts afresh.
        DBConnMgrSingleton::destroy();
        SM_TRACE(Failure,
                 "SMDBEngine::SMDBInit>>create connection pool fail,DatabaseName:%s,ServerName:%s,UserName:%s,Type:%s,"
                 "MaxConn:%d,MinConn:%d",
                 name, Nerb::Sql::printableServer(server), user, type, maxConn, minConn);
    }
    return opened;
}

NerbDBConnPool* SMDBEngine::GetDBSource()
{
    const DBConnMgr* owner = DBConnMgrSingleton::instance();
    return owner != nullptr ? owner->getDBConnPool() : nullptr;
}

// This just traces; `Engine::run` calls it and then answers `STATUS_ERR` itself.
void SMDBEngine::ErrorMessage(std::string_view method, const SAException& error)
{
    SM_TRACE(Failure, "%s>>ErrorClass:%d, NativeError:%d, ErrPos:%d, Message:%s", method, error.ErrClass(),
             error.ErrNativeCode(), error.ErrPos(), error.what());
}

} // namespace Nerbsm
