#pragma once

#include <cstdint>

#include "domain/admin/LawText.h"
#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

class SMAuditObject;
class SOType;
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

    // Security objects and their grants (objects/). Long answers are fetched from an iterator, page by page.

    /// At start-up: gives each managed-object class that lacks it its managed right, and grants that to every group
    /// on the class's objects. Throws SM_DB_ERROR.
    void upgradeToSupportMA() const;

    /// The objects of the filter's classes whose OID begins with the container's. Gives their number; for none it
    /// leaves `iteratorID` alone.
    int getSecurityObjectsNew(const SecurityToken& token, const SOSeq& filter, const SecurityObject& container,
                              std::int64_t& iteratorID) const;
    /// The objects that the caller manages, or "*" alone for all. Gives their number and updates `timeStamp`; -1, and
    /// no iterator, while that stamp is still the user's.
    int getManagedSO_MDP(const SecurityToken& token, std::int32_t& timeStamp, std::uint64_t& iteratorID) const;
    /// The same for any user. Takes no token.
    int getManagedSOByUserID(std::int32_t userID, std::int32_t& timeStamp, std::uint64_t& iteratorID) const;
    /// The page that empties the iterator ends it. An unknown iterator gives an empty page. Takes no token.
    void getIterNextSOIDs(std::uint64_t iteratorID, std::uint32_t count, SOIDSeq_out oids) const;
    void abortSOIDIter(std::uint64_t iteratorID) const;
    void getAllMOs(const SecurityToken& token, SecurityOjbectRelSeq_out classes) const;
    /// `queryType` must be 0, which asks by a decimal series id.
    void getSOByCondition(const SecurityToken& token, int queryType, const char* condition, SOSeq_out objects) const;
    /// Unknown objects are skipped; one that the caller does not manage refuses them all.
    AuthInfoSeq* getAccessBySO(const SecurityToken& token, const SOSeq& objects) const;
    /// Every grant of every group, for any valid token.
    void getAccessAndGroupRel(const SecurityToken& token, AuthInfoSeq_out grants) const;

    // Policies, settings and system ACLs (admin/). Operations without a token are for trusted callers.

    /// For the super user and SM managers. Of a repeated policy the first value counts. Throws BAD_PARAM, and stores
    /// nothing, unless the result is valid as a whole.
    void setSecurityPolicy(const SecurityToken& token, const PolicyPairSeq& policies) const;
    /// Also open to a session that must change its password.
    void getSecurityPolicy(const SecurityToken& token, PolicyPairSeq_out policies) const;
    void getPwdPolicy(PolicyPairSeq_out policies) const;
    std::int16_t getInvaildLoginDelayTimePolicy() const;
    std::int16_t getTipOfPwdWillExpire() const;
    /// These read a dictionary again, and give the password library's result.
    std::int16_t updatePwdDic() const;
    std::int16_t reloadHackerDic() const;
    /// Empty for any name but "hackerdic".
    void dump(const char* name, CORBA::String_out text) const;

    /// The legal notice, and whether clients show it. 0, or 1 when it cannot be read.
    int getLaw(bool& shown, CORBA::WString_out text);
    void getDefUserandGroup(const SecurityToken& token, defUserandGroup_out names) const;
    /// What a client needs before it logs in, so the token is not tested.
    void getSMConf(const SecurityToken& token, Nerbcommon::ParamList_out params) const;
    /// Any value of smconf.xml; empty when there is none.
    void getSMSpecifyConf(const char* key, CORBA::String_out value) const;
    void getAuthConf(const SecurityToken& token, confOF3ASeq_out settings) const;
    /// Reads the authentication settings again. For service tokens only.
    void reLoad3AConf(const SecurityToken& token) const;

    static constexpr std::int16_t kRestrictionRefused = 1282;
    bool isSystemRestricted() const;
    /// 1 restricts the system until the next start, and 0 frees it. Gives 0 or `kRestrictionRefused`.
    std::int16_t setSystemRestricted(std::int16_t mode) const;

    /// Gives the new id.
    std::int32_t addSysACL(const SecurityToken& token, const ACLRecord& acl) const;
    /// These two are closed to SSA operators.
    void modifySysACL(const SecurityToken& token, const char* oldIP, const ACLRecord& acl) const;
    void deleteSysACLs(const SecurityToken& token, const stringSeq& ips) const;

    // After an import has written the database. The numbers are 0, or 1025 when it could not be read.

    /// Reloads all that an import touches, and tells the clients. False also for a token that is not valid.
    bool refreshAllImportData(const SecurityToken& token) const;
    /// Makes the caches of users, groups, NE users, memberships, ACLs, sets, rights on classes and on sub-resources,
    /// grants and policies equal to the database, as a start loads them: each is built aside and swapped in, and the
    /// sub-resource rights are read again as they are asked about. The caller holds both process-wide
    /// locks for writing. False when the database failed; what was swapped in by then stays, so the caller tries
    /// again before it trusts them.
    static bool reloadCaches();
    /// Users and groups that are no longer stored stay cached.
    std::int32_t refreshUserAndGroupCache() const;
    std::int32_t refreshOprSetCache() const;
    std::int32_t refreshUserGroupRightCache() const;
    void refreshIDGenerator() const;

    // NE users (neusers/). Passwords come in under the key of `getRSAPublicKey`. Deleting an account, or changing its
    // password, does so for every type that has its name on that NE.

    /// Gives the id of the last one created. Those before a refused one stay.
    std::int32_t createNEUser(const SecurityToken& token, const NEUserSeq& users) const;
    /// An unknown one refuses them all.
    void deleteNEUser(const SecurityToken& token, const NEUserSeq& users) const;
    void deleteAllNEUserOfNE(const SecurityToken& token, const SecurityObject& ne) const;
    /// The NE need not exist any more, and without accounts there is no audit record.
    void deleteAllNEUserUnderNEEx(const SecurityToken& token, const SecurityObject& ne) const;
    /// With `push`, the sibling product is given `secondPassword` first, if that product is in use.
    void changeNEUserPassword(const SecurityToken& token, const NEUser& user, const wchar_t* neLabel,
                              const PasswordString& secondPassword, bool push) const;
    /// Every account, with its password under the installation's cipher.
    NEUserSeq* queryNEUser(const SecurityToken& token) const;
    /// The accounts bound to a user on those NEs, with their passwords under the caller's public key.
    NEUserSeq* searchNEUser(const SecurityToken& token, std::int32_t userID, const stringSeq& oids,
                            const PasswordString& publicKey) const;
    NEUserTypeInfoSeq* queryNEUserType(const SecurityToken& token) const;
    void queryNEUserPolicy(const SecurityToken& token, bool& allowMultiNEUserOnNE, bool& allowMultiNEUserToUser) const;
    /// 0, or the cipher library's error. Takes no token.
    std::int16_t getRSAPublicKey(PasswordString_out key) const;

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

    // The element manager's callbacks, and the objects of applications (topology/). The callbacks take no token, and
    // answer 0, or 1 for a failure.

    /// The creator must be a known user. An NE that is not registered for security only enters the tree.
    std::int32_t createNE(const Nerbeam::NE& ne) const;
    /// Its grants, set memberships and NE users go with it.
    std::int32_t deleteNE(const Nerbeam::OriginalInfo& ne) const;
    /// Follows "secu_class" and "secu_reg", and lists the NEs that failed. -1 when the renumbering of commands failed,
    /// which leaves that NE and the later ones as they were.
    std::int32_t modifyNEAttrSeq(const Nerbeam::ModifyInfoSeq& changes, Nerbeam::ResultDescSeq_out failures) const;
    std::int32_t rollbackModifyNEAttrSeq(const Nerbeam::ModifyInfoSeq& changes) const;
    /// No move fails.
    std::int32_t moveNE(const char* parentDN, const Nerbeam::OriginalInfoSeq& nes,
                        Nerbeam::ResultDescSeq_out failures) const;
    std::int32_t rollbackMoveNE(const Nerbeam::DNPairSeq& moves) const;

    /// The extension "creator" must name a known user. A subnet of an unmanaged type only enters the tree.
    std::int32_t createSubnet(const Nerbeam::Subnet& subnet) const;
    std::int32_t deleteSubnet(const Nerbeam::DNLabelPair& subnet) const;
    /// A new "label" renames the subnet's device set.
    std::int32_t modifySubnetSeq(const Nerbeam::ModifyInfoSeq& changes, Nerbeam::ResultDescSeq_out failures) const;
    std::int32_t rollbackModifySubnetSeq(const Nerbeam::ModifyInfoSeq& changes) const;
    std::int32_t moveSubnet(const char* parentDN, const Nerbeam::DNSeq& subnets,
                            Nerbeam::ResultDescSeq_out failures) const;

    /// Moves an NE to another class, with the grants whose access has a namesake there. Answers a `ClassChangeResult`.
    std::int16_t updateNEVersion(const char* fdn, const SecurityStaticType& newClass) const;
    /// The same by a table of access names, unless that is empty. "MANAGED_RIGHT" and "*" need no row.
    std::int16_t updateNEAccess(const std::string& fdn, const SOType& oldClass, const SOType& newClass,
                                const SOClassUpgradeAccessMapSeq& table) const;

    /// Open to every valid token. Each answers an `SOResult` for the request and one for each record.
    std::int32_t createSO(const SecurityToken& token, const SOSeq& objects, longSeq_out codes) const;
    std::int32_t deleteSO(const SecurityToken& token, const SOSeq& objects, longSeq_out codes) const;

    /// The rights of all groups on sub-resources follow these three, which take no token.
    void deleteSubRes(const char* neOID, const StringSeq& subResOIDs) const;
    void deleteSubResWithType(const char* neOID, const StringSeq& subResOIDs, const LongSeq& types) const;
    void transformSubResAcc(const char* neOID, const SubResAccInfo& from, const SubResAccInfo& to) const;
    /// Gives the sub-resources to the caller's private group. They count only together with a right on the NE.
    void addSubResAccBySelf(const SecurityToken& token, const char* neOID, const SubResAccInfoSeq& subResources) const;

private:
    // The loaders take no process-wide lock: no request runs yet, or the caller holds both for writing.
    static SMStatus loadAll();
    static SMStatus loadSMStaticInfo();
    /// Reads users, groups and NE users into `cache`.
    static SMStatus loadObjects(SMRelCacheMgr& cache);
    /// The same, and reloads the ACLs, sets and type rights.
    static SMStatus loadMO(SMRelCacheMgr& cache);
    static SMStatus loadMORelation(SMRelCacheMgr& cache);

    // sets/: these two check nobody, and their caller holds both process-wide locks for writing.
    /// Creates and grants the set, and announces it. `sessionID` is 0 when there is no session.
    static std::int32_t do_createEamDeviceSet(const std::wstring& creator, const DeviceSet& set,
                                              std::int32_t sessionID);
    static void do_deleteDeviceSet(const S_DeviceSet& set, std::int32_t sessionID);

    // topology/
    static std::int32_t do_createSubnet(const Nerbeam::Subnet& subnet);
    static std::int32_t do_deleteSubnet(const std::string& dn);

    LawText m_law;
};

struct DomainManagerSingleton : preinit_Singleton<DomainManagerImpl> {};

} // namespace Nerbsm
