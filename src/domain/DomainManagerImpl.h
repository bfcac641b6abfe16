#pragma once

#include <cstdint>

#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

class SMAuditObject;
struct S_DeviceSet;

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

    /// At start-up: gives each managed-object class that lacks it its managed right, and grants that to every group
    /// on the class's objects. Throws SM_DB_ERROR.
    void upgradeToSupportMA() const;

    // Policies, settings and system ACLs (admin/).

    // NE users (neusers/).

    // Device sets (sets/). A list operation answers with a `SetItemResult` for each record.

    /// The ordinary sets, with their direct members.
    void getAllDeviceSetAllInfos(const SecurityToken& token, DeviceSetAllInfoSeq_out sets) const;
    /// Takes no token.
    void getDefaultDeviceSet(DeviceSet_out set) const;
    /// `queryType` 0 asks by a decimal series id; 1 by an original id, and also gives that set's sub-sets.
    void getDeviceSetByCondition(const SecurityToken& token, int queryType, const char* condition,
                                 DeviceSetAllInfoExSeq_out sets) const;
    /// Gives the new id. The creator's SSA groups come to manage and see the set.
    std::int32_t createDeviceSet(const SecurityToken& token, const DeviceSet& set) const;
    /// The same for the set of a subnet, on behalf of the element manager. Takes no token.
    std::int32_t createEamDeviceSet(const wchar_t* creator, const DeviceSet& set) const;
    void modifyDeviceSetInfo(const SecurityToken& token, std::int32_t setID, const wchar_t* name,
                             const wchar_t* description) const;
    void addMembersOfDeviceSet(const SecurityToken& token, std::int32_t setID, const stringSeq& oids) const;
    void delMembersOfDeviceSet(const SecurityToken& token, std::int32_t setID, const stringSeq& oids) const;
    /// A subnet's set is named by its `OriginalID` and a `Type` other than 0.
    void deleteDeviceSet(const SecurityToken& token, const DeviceSet& set) const;
    void deleteDeviceSetBulk(const SecurityToken& token, const DeviceSetSeq& sets, longSeq_out results) const;
    /// Sets nest one level deep, within one series.
    void addSOGToSOG(const SecurityToken& token, std::int32_t parentID, const longSeq& subSetIDs) const;
    void delSOGFromSOG(const SecurityToken& token, std::int32_t parentID, const longSeq& subSetIDs) const;

    // Operation sets (sets/).

    /// Gives the new id. The creator's SSA groups come to manage the set.
    std::int32_t createOperationSet(const SecurityToken& token, const OperationSet& set) const;
    /// For the super user alone. Each record gets its new id, also when its accesses are then refused.
    void bulkCreateOperationSet(const SecurityToken& token, OperationSetAllInfoSeq& sets, longSeq_out results) const;
    void modifyOperationSetInfo(const SecurityToken& token, std::int32_t setID, const wchar_t* name,
                                const wchar_t* description) const;
    /// Also adds the accesses that these depend on.
    void addAccessOfOperationSet(const SecurityToken& token, std::int32_t setID, const longSeq& accessIDs) const;
    /// Also removes the accesses that depend on these.
    void delAccessOfOperationSet(const SecurityToken& token, std::int32_t setID, const longSeq& accessIDs) const;
    void deleteOperationSet(const SecurityToken& token, const OperationSet& set) const;
    void deleteOperationSetBulk(const SecurityToken& token, const OperationSetSeq& sets, longSeq_out results) const;
    void addOPGToOPG(const SecurityToken& token, std::int32_t parentID, const longSeq& subSetIDs) const;
    void delOPGFromOPG(const SecurityToken& token, std::int32_t parentID, const longSeq& subSetIDs) const;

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

    // sets/: these two check nobody, and their caller holds both process-wide locks for writing.
    /// Creates and grants the set, and announces it. `sessionID` is 0 when there is no session.
    static std::int32_t do_createEamDeviceSet(const std::wstring& creator, const DeviceSet& set,
                                              std::int32_t sessionID);
    static void do_deleteDeviceSet(const S_DeviceSet& set, std::int32_t sessionID);

    // topology/
};

struct DomainManagerSingleton : preinit_Singleton<DomainManagerImpl> {};

} // namespace Nerbsm
