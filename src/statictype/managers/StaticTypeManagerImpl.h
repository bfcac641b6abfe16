#pragma once

#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

/// Where applications register what can be secured: classes, their accesses, and the operations that these guard.
///
/// A change takes no token and leaves no audit record, but is refused outside single-user mode. It is all or nothing
/// unless stated, and sends `SMEvent::kStaticTypesChanged` with its request. Names are trimmed; one that is then
/// empty or too long gives SM_DB_ERROR.
class StaticTypeManagerImpl : public SMManagerBase {
public:
    /// Each new managed-object class then gets its managed right, as a change of its own.
    void createSOClass(const StaticTypeSeq& classes) const;
    /// With their objects and all that refers to them. The classes before one that fails stay deleted.
    void deleteSOClass(const StaticTypeSeq& classes) const;

    /// An access of a managed-object class comes to depend on the class's managed right.
    void registerAccessID(const StaticTypeSeq& accesses) const;
    /// Also takes the accesses out of all grants, policies and operation sets.
    void deregisterAccessID(const StaticTypeSeq& accesses) const;

    /// The operations start without an access and a category, whatever the records say.
    void registerOperation(const StaticTypeSeq& operations) const;
    void deregisterOperation(const StaticTypeSeq& operations) const;
    void setAuditCategory(const StaticTypeSeq& operations) const;
    void setAccessID(const StaticTypeSeq& operations) const;

    /// The rows of a class: its own, and those of its accesses and operations. The caller owns the result.
    StaticTypeSeq* query(const SecurityToken& token, const SecurityStaticType& type) const;

    /// Registers the class's managed right, and then the view of it.
    void addManagedAccessType(const SecurityStaticType& type) const;
    /// The managed-object classes that lack their managed right.
    StaticTypeSeq checkManagedAccessIntegrity() const;
};

struct StaticTypeManagerSingleton : preinit_Singleton<StaticTypeManagerImpl> {};

} // namespace Nerbsm
