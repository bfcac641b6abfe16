/*
 * Translates between the set cache and the outside: cache statuses become exceptions or item
 * results, and stored sets become the records sent to clients. The lookups, right checks and
 * grants throw on failure, so a caller can write its steps one after another without testing
 * results. The audit helpers build the main text from a `SetKind`, which lets the same code serve
 * both kinds of set. Apart from `storeTexts`, which opens its own transaction, the functions here
 * start none, and none takes the change locks.
 */
#include "domain/sets/operations/SetSteps.h"

#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/sets/SetItemResult.h"
#include "domain/sets/SetStatus.h"
#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"

namespace Nerbsm {

DeviceSet recordOf(const S_DeviceSet& set)
{
    // Value-initialised, so a field that the conversion leaves alone is zero or empty instead of
    // undefined.
    DeviceSet record{};
    convertDeviceSet(set, record);
    return record;
}

OperationSet recordOf(const SMOperationSetBasicInfo& set)
{
    // The client knows two classes here: the ordinary and the default MO type both become SO_MO,
    // and any other type becomes SO_APP.
    const bool ofManagedObjects = set.type == OperationSetType::kMO || set.type == OperationSetType::kDefaultMO;
    return {set.ID, set.SeriesID, ofManagedObjects ? SO_MO : SO_APP, set.Name.c_str(), set.Desc.c_str()};
}

// Ends quietly for STATUS_OK alone. `id` matters just for the unknown sets and the wrong access
// kind; the other exceptions don't carry it, so callers may leave it at 0.
void throwUnlessDone(int status, std::int32_t id)
{
    switch (status) {
    case STATUS_OK: return;
    case STATUS_ERR: throw SM_DB_ERROR("");
    case STATUS_INVALID_DEVICE_SET_NAME:
    case STATUS_INVALID_OPERATION_SET_NAME: throw SM_INVALID_NAME("");
    case STATUS_UNKNOWN_SERIES: throw SM_SERIESID_NOT_EXIST();
    case STATUS_DIFFERENT_SERIES: throw SM_DIFFERENT_SERIESID();

    case STATUS_UNKNOWN_DEVICE_SET: throw SM_UNKNOWN_DEVSET(id);
    case STATUS_DEVICE_SET_NAME_USED: throw SM_DEV_EXISTNAME();
    case STATUS_DEFAULT_DEVICE_SET: throw SM_FORBIDDEN_OPDEFAULTDEVSET();
    case STATUS_UNKNOWN_SECURITY_OBJECT: throw SM_UNKNOWN_SECURITY_OBJECT();

    case STATUS_UNKNOWN_OPERATION_SET: throw SM_UNKNOWN_OPRSET(id);
    case STATUS_OPERATION_SET_NAME_USED: throw SM_OPR_EXISTNAME();
    case STATUS_DEFAULT_OPERATION_SET: throw SM_FORBIDDEN_OPDEFAULTOPRSET();
    case STATUS_UNKNOWN_ACCESS: throw SM_UNKNOWN_SO_CLASS_ACCESSID();
    case STATUS_WRONG_ACCESS_KIND: throw SM_NOTMATCH_OPRSETACCESS(id);
    case STATUS_NESTED_TOO_DEEP: throw SM_OPRSET_LAYER_ERR();
    case STATUS_WRONG_SET_TYPE: throw SM_OPRSET_TYPE_ERR();

    // A status that is new in the cache needs a case above, or clients see it as CORBA::UNKNOWN.
    default: SM_TRACE(Failure, "DomainManagerImpl>>unknown status %d of the set cache", status); throw CORBA::UNKNOWN();
    }
}

// Writes inside one transaction, so a new name and a new description are committed together. If
// either setter fails, the exception leaves before the commit. When both texts are unchanged,
// neither setter is called.
void storeTexts(std::int32_t setID, const SetTexts& current, const SetTexts& wanted, TextSetters setters)
{
    auto_transaction transaction;
    SMManagerBase::handleSMDBResult(transaction.begun());
    if (current.name != wanted.name) {
        throwUnlessDone((setCache().*setters.name)(setID, wanted.name), setID);
    }
    if (current.description != wanted.description) {
        throwUnlessDone((setCache().*setters.description)(setID, wanted.description), setID);
    }
    SMManagerBase::handleSMDBResult(transaction.commit());
}

std::int32_t itemResultOf(int status)
{
    using namespace SetItemResult;
    // A status without a row, such as STATUS_ERR, is answered as `kDatabaseError`. A new status
    // that clients should be able to tell apart needs a row here as well as a case in
    // `throwUnlessDone`.
    static constexpr std::pair<int, std::int32_t> kResults[] = {
        {STATUS_OK, kDone},
        {STATUS_UNKNOWN_DEVICE_SET, kUnknownDeviceSet},
        {STATUS_DEFAULT_DEVICE_SET, kDefaultDeviceSet},
        {STATUS_UNKNOWN_OPERATION_SET, kUnknownOperationSet},
        {STATUS_DEFAULT_OPERATION_SET, kDefaultOperationSet},
        {STATUS_INVALID_OPERATION_SET_NAME, kInvalidName},
        {STATUS_OPERATION_SET_NAME_USED, kNameUsed},
        {STATUS_UNKNOWN_ACCESS, kUnknownAccess},
        {STATUS_WRONG_ACCESS_KIND, kWrongAccessKind},
        {STATUS_DIFFERENT_SERIES, kDifferentSeries},
        {STATUS_UNKNOWN_SERIES, kUnknownSeries},
        {STATUS_WRONG_SET_TYPE, kWrongType},
    };
    // Searches by the first member of each pair; the end of the table means that there was no row.
    const auto* entry = std::ranges::find(kResults, status, &std::pair<int, std::int32_t>::first);
    return entry == std::end(kResults) ? kDatabaseError : entry->second;
}

S_DeviceSet requireDeviceSet(std::int32_t setID, SMAuditObject& audit)
{
    S_DeviceSet set;
    // Throws before the audit text is touched, so for an unknown set the record keeps what the
    // caller had put there.
    throwUnlessDone(setCache().getDevSetByID(setID, set), setID);
    auditSet(audit, kDeviceSets, set.Name);
    return set;
}

SMOperationSetBasicInfo requireOperationSet(std::int32_t setID, SMAuditObject& audit)
{
    SMOperationSetBasicInfo set;
    throwUnlessDone(setCache().getOprSetByID(setID, set), setID);
    auditSet(audit, kOperationSets, set.Name);
    return set;
}

// Runs from the general to the particular: a valid token, then the right to the operation, then
// the right to manage these sets. The first failure throws and the later checks don't run.
void checkRightOnSets(const SecurityToken& token, std::wstring_view operation, SM_MO_TYPE kind,
                      const std::vector<std::int32_t>& setIDs)
{
    SMManagerBase::checkSMToken(token);
    SMManagerBase::checkSMAccess(token, operation);
    SMManagerBase::checkSMManageAccess(token, kind, setIDs);
}

std::vector<std::int32_t> grantToCreatorsGroups(const std::wstring& creator, const SetKind& kind, std::int32_t setID)
{
    std::vector<std::int32_t> groupIDs = SMRelCacheMgr::instance()->GetMyMngSSAGroups(creator);
    // A creator without such groups gets no grant, and the empty list is returned without touching
    // the database.
    if (!groupIDs.empty()) {
        std::vector<DBContentOfAccess> rows;
        SMManagerBase::getEffectMOAcc({setID}, kind.objectKind, groupIDs, rows);
        // The first list holds the rows to delete and the second the rows to insert, so this only
        // adds grants.
        SMManagerBase::handleSMDBResult(AccessCenterSingleton::instance()->updateGroupAccess({}, rows, kNoTransaction));
    }
    return groupIDs;
}

void auditSet(SMAuditObject& audit, const SetKind& kind, std::wstring_view name)
{
    audit.addInfo().setMainDes(labelled(kind.label, name));
}

void auditUnknownSet(SMAuditObject& audit, const SetKind& kind)
{
    auditSet(audit, kind, textOf(kind.unknown));
}

void auditNewSet(SMAuditObject& audit, const SetKind& kind, const SetTexts& texts)
{
    audit.addInfo().setMainDes(logItem(kind.label, texts.name) + labelled(kind.description, texts.description));
}

void auditChangedSet(SMAuditObject& audit, const SetKind& kind, const SetTexts& before, const SetTexts& after)
{
    // An unchanged name appears once under the plain label. A change from A to B gives A under the
    // old name's label and B under the new one's.
    std::wstring text = before.name == after.name
                            ? labelled(kind.label, before.name)
                            : logItem(kind.oldName, before.name) + labelled(kind.newName, after.name);
    // Added only when the description differs, with `kItemEnd` closing the name part first.
    if (before.description != after.description) {
        text += kItemEnd + logItem(kind.oldDescription, before.description) +
                labelled(kind.newDescription, after.description);
    }
    audit.addInfo().setMainDes(text);
}

} // namespace Nerbsm
