#pragma once

// The steps that the operations on device sets and on operation sets share.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/sets/DevOprSetManager.h"
#include "framework/Operation.h"
#include "idl/Security.h"

namespace Nerbsm {

// Exceptions whose audit reason is particular to sets.
using DefaultDevSetRefused = As<SM_FORBIDDEN_OPDEFAULTDEVSET, LogResult::ExceedRight>;
using DefaultOprSetRefused = As<SM_FORBIDDEN_OPDEFAULTOPRSET, LogResult::ExceedRight>;
using DevSetNameUsed = As<SM_DEV_EXISTNAME, LogResult::ExistDeviceSet>;
using OprSetNameUsed = As<SM_OPR_EXISTNAME, LogResult::ExistOperationSet>;
using UnknownSeries = As<SM_SERIESID_NOT_EXIST, LogResult::UnknownSeries>;
using UnknownAccess = As<SM_UNKNOWN_SO_CLASS_ACCESSID, LogResult::UnknownRight>;
using WrongAccessKind = As<SM_NOTMATCH_OPRSETACCESS, LogResult::InvalidOperationType>;

/// What tells the two kinds of set apart in right checks and audit texts.
struct SetKind {
    SM_MO_TYPE objectKind;
    LogResult label;
    LogResult unknown;
    LogResult description;
    LogResult oldName;
    LogResult newName;
    LogResult oldDescription;
    LogResult newDescription;
};

inline constexpr SetKind kDeviceSets{
    MO_DEVICE_SET,
    LogResult::DeviceSet,
    LogResult::UnknownDeviceSet,
    LogResult::DeviceSetDescription,
    LogResult::OldDeviceSetName,
    LogResult::NewDeviceSetName,
    LogResult::OldDeviceSetDescription,
    LogResult::NewDeviceSetDescription,
};

inline constexpr SetKind kOperationSets{
    MO_OPERATION_SET,
    LogResult::OperationSet,
    LogResult::UnknownOperationSet,
    LogResult::OperationSetDescription,
    LogResult::OldOperationSetName,
    LogResult::NewOperationSetName,
    LogResult::OldOperationSetDescription,
    LogResult::NewOperationSetDescription,
};

struct SetTexts {
    std::wstring name;
    std::wstring description;
};

inline DevOprSetManager& setCache()
{
    return *DevOprSetManagerSingleton::instance();
}

DeviceSet recordOf(const S_DeviceSet& set);
OperationSet recordOf(const SMOperationSetBasicInfo& set);

/// Throws the exception of a status of the set cache, unless that is `STATUS_OK`. `id` is the set or the access that
/// the exception names.
void throwUnlessDone(int status, std::int32_t id = 0);
/// A status of the set cache as a `SetItemResult`.
std::int32_t itemResultOf(int status);

/// An ordinary device set, which becomes the subject of the audit record. Throws SM_UNKNOWN_DEVSET.
S_DeviceSet requireDeviceSet(std::int32_t setID, SMAuditObject& audit);
/// Likewise. Throws SM_UNKNOWN_OPRSET.
SMOperationSetBasicInfo requireOperationSet(std::int32_t setID, SMAuditObject& audit);

/// The set cache's setters of a set's name and of its description.
struct TextSetters {
    int (DevOprSetManager::*name)(std::int32_t, const std::wstring&);
    int (DevOprSetManager::*description)(std::int32_t, const std::wstring&);
};

/// Stores those of the wanted texts that differ from the current ones, in one transaction. Throws as
/// `throwUnlessDone` does, and SM_DB_ERROR when the commit fails.
void storeTexts(std::int32_t setID, const SetTexts& current, const SetTexts& wanted, TextSetters setters);

/// Checks the token, the right to the operation and the right to manage the sets.
void checkRightOnSets(const SecurityToken& token, std::wstring_view operation, SM_MO_TYPE kind,
                      const std::vector<std::int32_t>& setIDs);
/// Lets the creator's SSA groups manage a new set, and gives their ids. Throws SM_DB_ERROR.
std::vector<std::int32_t> grantToCreatorsGroups(const std::wstring& creator, const SetKind& kind, std::int32_t setID);

// The main text of the audit record.
void auditSet(SMAuditObject& audit, const SetKind& kind, std::wstring_view name);
void auditUnknownSet(SMAuditObject& audit, const SetKind& kind);
void auditNewSet(SMAuditObject& audit, const SetKind& kind, const SetTexts& texts);
void auditChangedSet(SMAuditObject& audit, const SetKind& kind, const SetTexts& before, const SetTexts& after);

/// Audits the change of a set's name and description, stores it as `storeTexts` does, and gives the record the new
/// texts.
template <class Set>
void changeTexts(SMAuditObject& audit, const SetKind& kind, Set& set, const SetTexts& wanted, TextSetters setters)
{
    auditChangedSet(audit, kind, {set.Name, set.Desc}, wanted);
    storeTexts(set.ID, {set.Name, set.Desc}, wanted, setters);
    set.Name = wanted.name;
    set.Desc = wanted.description;
}

} // namespace Nerbsm
