#pragma once

#include <cstdint>

#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

class SMAuditObject;

/// Administers what access decisions rest on, apart from users and groups: sets, policies, ACLs, NE users and the
/// security objects. It owns the process-wide caches of these.
///
/// The caller owns what an operation returns by pointer.
class DomainManagerImpl : public SMManagerBase {
public:
    DomainManagerImpl();
    ~DomainManagerImpl() override;

    /// Loads the caches at start-up. False when the service cannot run on what was found.
    bool initialize();

    /// The number of the latest event, and the latest event id. Asking changes neither.
    std::int32_t getCurMaxSeriesNO() const;
    std::int32_t getEventID() const;

    // Security objects and their grants (objects/).

    // Policies, settings and system ACLs (admin/).

    // NE users (neusers/).

    // Device sets and operation sets (sets/).

    // The element manager's callbacks, and the objects of applications (topology/).

private:
    // The loaders take no process-wide lock: no request runs yet, or the caller holds both for writing.
    static SMStatus loadAll();
    static SMStatus loadSMStaticInfo();
    /// Reads users, groups and NE users into `cache`, and reloads the ACLs, sets and type rights.
    static SMStatus loadMO(SMRelCacheMgr& cache);
    static SMStatus loadMORelation(SMRelCacheMgr& cache);

    // objects/

    // admin/

    // neusers/

    // sets/

    // topology/
};

struct DomainManagerSingleton : preinit_Singleton<DomainManagerImpl> {};

} // namespace Nerbsm
