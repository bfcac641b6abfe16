// Granting and revoking accesses on single objects.

#include <algorithm>
#include <chrono>
#include <set>

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "db/mappers/SMDBAccessManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/Sequences.h"
#include "runtime/records/Conversions.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {
namespace {

using Rows = AccessCenter::Rows;

// Counts the first try as well: with 3 there are at most two repeats and therefore two pauses.
constexpr int kMostAttempts = 3;
// Waited by the calling thread between two attempts, so a write that keeps deadlocking spends two
// seconds in pauses before it fails.
constexpr std::chrono::seconds kPauseAfterDeadlock(1);

// Besides naming the operation, this decides two things: whether resolve throws or skips on an
// unknown object, and in which direction getBitAccess follows the dependencies between accesses.
enum class Change { Grant, Revoke };

/// All that one call asks for on one object.
struct ObjectRequest {
    // The ID made by getIOID, not the one in the client's record. mergeByObject, the cache lookups
    // and the new rows all use this form.
    std::string oid;
    std::shared_ptr<const SOType> type;
    // May hold duplicates once mergeByObject has joined several records; getBitAccess removes
    // them.
    std::vector<std::int32_t> accessIDs;
};

/// The rows of one change.
struct RowChanges {
    // The lists are sorted by segment, not by object. One revocation can put the same object and
    // group into both deleted and updated, each row with different segments.
    Rows deleted;
    Rows updated;
    Rows inserted;
};

StaticTypeCache& catalogue()
{
    return *StaticTypeCacheSingleton::instance();
}

AccessCache& cache()
{
    return *AccessCacheSingleton::instance();
}

SMDBAccessManager& mapper()
{
    return *SMDBAccessManagerSingleton::instance();
}

// Stops at the first ID that does not fit. An ID missing from the catalogue gives false, and
// resolve then drops the record; an ID that belongs to another class throws.
bool namesKnownAccesses(const char* operation, const std::vector<std::int32_t>& accessIDs, const SOType& type)
{
    for (const std::int32_t accessID : accessIDs) {
        const auto access = catalogue().getAccessType(accessID);
        if (!access) {
            SM_TRACE(Failure, "%s>>unkown access, ID:%d", operation, accessID);
            return false;
        }
        // The exception ends the whole request, not just this record. Nothing has been written by
        // then, because the records are resolved before apply runs.
        if (access->getSOType() != type) {
            SM_TRACE(Failure, "%s>>getSOType fail", operation);
            throw SM_SECURITYOBJECT_UPDATED();
        }
    }
    return true;
}

// Checks one record and turns it into a request. Null means "leave this record out and go on",
// while an exception abandons all records of the call.
std::optional<ObjectRequest> resolve(const char* operation, const AccessRecord& record, Change change)
{
    const std::string objectID(record.objectID);
    const auto object = SecurityObjectCacheSingleton::instance()->findClassOf(objectID);
    if (!object) {
        SM_TRACE(Failure, "%s>>Unknown SO:%s", operation, objectID);
        // Nothing can be granted on an object that is not there, so the call is abandoned. A
        // revocation merely skips the record and lets the others through.
        if (change == Change::Grant) {
            throw SM_UNKNOWN_SECURITY_OBJECT();
        }
        return std::nullopt;
    }
    SM_TRACE(Detail, "%s>>SOOID is %s", operation, objectID);

    ObjectRequest request{getIOID(object->classType, object->className, objectID),
                          catalogue().getSOType(object->classType, object->className), toVector(record.accessIDs)};
    // Must come before the next check, which dereferences the type.
    if (!request.type) {
        SM_TRACE(Failure, "%s>> SOType[%d|%ls] no found!", operation, object->classType, object->className);
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
    // A single unknown access drops the record as a whole, including the accesses in it that are
    // known.
    if (!namesKnownAccesses(operation, request.accessIDs, *request.type)) {
        return std::nullopt;
    }
    return request;
}

/// One request for each object, in the order of first mention: every new row is computed from the cached one, so two
/// for the same object would overwrite each other.
std::vector<ObjectRequest> mergeByObject(const char* operation, const AccessRecordSeq& records, Change change)
{
    std::vector<ObjectRequest> requests;
    StringMap<std::size_t> positions;
    for (const AccessRecord& record : records) {
        std::optional<ObjectRequest> request = resolve(operation, record, change);
        if (!request) {
            continue;
        }
        // Stores the index that the request is about to get, or finds the earlier one. For objects
        // A, B, A the positions are 0 and 1, and the third record's accesses go to requests[0]. An
        // index stays valid when the vector grows, which a pointer would not.
        const auto [position, isNew] = positions.try_emplace(request->oid, requests.size());
        if (isNew) {
            requests.push_back(std::move(*request));
        } else {
            std::ranges::copy(request->accessIDs, std::back_inserter(requests[position->second].accessIDs));
        }
    }
    return requests;
}

/// The bits of the requested accesses, with those they depend on (a grant) or that depend on them (a revocation).
AccessSegments getBitAccess(const ObjectRequest& request, Change change)
{
    SM_TRACE(Progress, "AccessCenter::getBitAccess>>The srcIDs count:%d", request.accessIDs.size());
    const StaticTypeViewCache& views = *StaticTypeViewCacheSingleton::instance();
    const auto requested = toSequence<longSeq>(request.accessIDs);
    const auto related = change == Change::Grant ? views.getParentAccessID(*request.type, requested)
                                                 : views.getChildAccessID(*request.type, requested);
    // The set removes accesses that were requested twice or that are both requested and related,
    // so each is looked up once.
    std::set<std::int32_t> accessIDs(related.begin(), related.end());
    accessIDs.insert(request.accessIDs.begin(), request.accessIDs.end());

    AccessSegments bits;
    for (const std::int32_t accessID : accessIDs) {
        const auto access = catalogue().getAccessType(accessID);
        if (!access) {
            SM_TRACE(Failure, "AccessCenter::getBitAccess>>unkown access, ID:%d", accessID);
        } else if (access->getAccessBit() <= 0) {
            SM_TRACE(Failure, "AccessCenter::getBitAccess>>accBit == 0");
        } else {
            const AccessBitPlace bit(access->getAccessBit());
            // The segment comes into being with its first bit. If no access is usable the result
            // therefore stays empty, which insertGroupAccess tests before it reports a new grant.
            bits[bit.segment][bit.word] |= bit.mask;
        }
    }
    return bits;
}

// The planning functions start each row without segments and may never fill it. Such rows are
// dropped here, so that the mapper and the cache get none without bits.
void appendUnlessEmpty(Rows& rows, DBContentOfAccess row)
{
    if (!row.ACC.empty()) {
        rows.push_back(std::move(row));
    }
}

/// Sorts the segments that are to be granted into rows to rewrite and rows to add.
void planGrant(const DBContentOfAccess& wanted, const AccessSegments& held, RowChanges& changes)
{
    // Both rows start with the same key and no segments. The last field differs: 0 for a row to
    // rewrite, 1 for a row to add.
    DBContentOfAccess updated{wanted.SOTypeID, wanted.SOID, wanted.GroupID, {}, 0};
    DBContentOfAccess inserted{wanted.SOTypeID, wanted.SOID, wanted.GroupID, {}, 1};
    for (const auto& [segment, words] : wanted.ACC) {
        // A held segment is rewritten with old and new bits together, a missing one is added as it
        // is. If segment 1 holds 0100 and the grant wants 0011 in segment 1 and 1000 in segment 2,
        // updated gets 0111 for segment 1 and inserted gets 1000 for segment 2. Held segments that
        // the grant does not touch appear in neither.
        if (const auto old = held.find(segment); old != held.end()) {
            std::ranges::transform(old->second, words, updated.ACC[segment].begin(), std::bit_or());
        } else {
            inserted.ACC[segment] = words;
        }
    }
    appendUnlessEmpty(changes.updated, std::move(updated));
    appendUnlessEmpty(changes.inserted, std::move(inserted));
}

/// Sorts the held segments that `revoked` touches into rows to rewrite and, when nothing is left, rows to delete.
void planRevocation(const DBContentOfAccess& held, const AccessSegments& revoked, RowChanges& changes)
{
    DBContentOfAccess updated{held.SOTypeID, held.SOID, held.GroupID, {}};
    DBContentOfAccess deleted = updated;
    for (const auto& [segment, mask] : revoked) {
        // Segments that the group does not hold are passed over, since there is nothing to take
        // away.
        if (const auto old = held.ACC.find(segment); old != held.ACC.end()) {
            AccessWords rest{};
            // Clears the revoked bits and keeps the rest: held 0110 with mask 0010 leaves 0100 and
            // goes to updated, while mask 0111 leaves 0000. Only when all words of the segment are
            // zero does it go to deleted, where its number tells which segment is meant.
            std::ranges::transform(old->second, mask, rest.begin(), [](auto word, auto bits) { return word & ~bits; });
            (rest == AccessWords{} ? deleted : updated).ACC[segment] = rest;
        }
    }
    appendUnlessEmpty(changes.updated, std::move(updated));
    appendUnlessEmpty(changes.deleted, std::move(deleted));
}

// Hands the result back so that a caller can trace and return in one statement.
SMDBResult traceFailure(const char* operation, const char* step, SMDBResult result)
{
    SM_TRACE(Failure, "%s>>%s fails: %s ", operation, step, result.getDesc());
    return result;
}

// Writes the three lists within one transaction. A failed step returns without reaching the
// commit, so a later step never runs on top of a failed one.
SMDBResult writeOnce(const char* operation, const RowChanges& changes)
{
    auto_transaction transaction;
    if (!transaction.started()) {
        // The caller gets whatever commit reports here. It has to be a failure, because apply goes
        // on to change the caches after any success.
        return transaction.commit();
    }
    if (SMDBResult result = mapper().deleteGroupAccess(kTransaction, changes.deleted); !result.succeeded()) {
        return traceFailure(operation, "delete Access", result);
    }
    if (SMDBResult result = mapper().insertGroupAccess(kTransaction, changes.inserted); !result.succeeded()) {
        return traceFailure(operation, "insert Access", result);
    }
    if (SMDBResult result = mapper().updateGroupAccess(kTransaction, changes.updated); !result.succeeded()) {
        return traceFailure(operation, "update Access", result);
    }
    return transaction.commit();
}

// Repeats the complete transaction after a deadlock, which works because the changes are passed as
// const and stay intact. Failures that writeOnce returns as a result are not repeated; a database
// exception ends up as a failed result.
SMDBResult writeDespiteDeadlocks(const char* operation, const RowChanges& changes)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return writeOnce(operation, changes);
        } catch (const SAException& error) {
            // Other database errors are reported at once, without a pause or a second try.
            if (error.ErrNativeCode() != SAException::kDeadlock) {
                return SMDBResult::dbError(error.ErrText());
            }
            // This is what ends the loop for a lasting deadlock, as the for statement has no
            // condition of its own.
            if (attempt == kMostAttempts) {
                SM_TRACE(Failure, "SM%s>>try 3 times failed!", operation);
                return SMDBResult::dbError(error.ErrText());
            }
        }
        SM_TRACE(Failure, "SM%s>>try to exec transaction again", operation);
        // By now the unwinding has destroyed the failed attempt's auto_transaction, so no
        // transaction object of this function is alive during the pause.
        Clock::pause(kPauseAfterDeadlock);
    }
}

/// Writes the rows to the database and then to the caches.
SMDBResult apply(const char* operation, const RowChanges& changes)
{
    // The caches are changed only after the write has succeeded; otherwise they would show grants
    // that the database does not have.
    if (SMDBResult result = writeDespiteDeadlocks(operation, changes); !result.succeeded()) {
        return result;
    }
    cache().deleteAccess(changes.deleted);
    cache().insertAccess(changes.inserted);
    cache().updateAccess(changes.updated);

    // With a row, the mapper has deleted the group's sub-resource rights on the object.
    SMDBTransactionManager::onCommit([deleted = changes.deleted] {
        // Works on its own copy of the rows, because callers such as deleteGroupAccess move
        // changes.deleted away as soon as apply has returned.
        for (const DBContentOfAccess& row : deleted) {
            SubResMgrSingleton::instance()->deleteSubResByGroupAndSoOIDInCache(row.GroupID, row.SOID);
        }
    });
    return {};
}

SMDBResult unknownClass(SMGlobalInfo::SOClassType classType, const std::wstring& className)
{
    SM_TRACE(Failure, "SMDBAccessManager::deleteAccessBySO>>unknown so type:%d|%ls", classType, className);
    return SMDBResult::unknown("unknown sotype");
}

} // namespace

// Compares the requested bits with the cached ones and writes the difference as rewritten and
// added segments. The flag and the rows are also filled when the write fails, so the caller must
// look at the result before using them. Exceptions from resolve pass through, with both lists
// still empty.
SMDBResult AccessCenter::insertGroupAccess(short transID, std::int32_t groupID, const AccessRecordSeq& records,
                                           bool& newMOGrant, Rows& updated, Rows& inserted) const
{
    const char* const operation = "AccessCenter::insertGroupAccess";
    newMOGrant = false;
    updated.clear();
    inserted.clear();
    // The plan below is computed from cached rows. Were the group not loaded, a held segment could
    // be taken for a missing one and inserted again.
    if (SMDBResult loaded = loadAccessByGroup({groupID}, transID); !loaded.succeeded()) {
        SM_TRACE(Progress, "AccessCenter::insertGroupAccess>>loadAccessByGroup fail");
        return loaded;
    }

    RowChanges changes;
    for (const ObjectRequest& request : mergeByObject(operation, records, Change::Grant)) {
        const AccessSegments bits = getBitAccess(request, Change::Grant);
        const AccessBitStruct held = cache().findAccess(request.oid, groupID);
        // A type ID of 0 marks the empty answer: the group holds nothing on the object yet.
        const bool isFirstGrant = held.SOTypeID == 0;
        planGrant({isFirstGrant ? request.type->getTypeID() : held.SOTypeID, request.oid, groupID, bits}, held.ACC,
                  changes);
        // Once set, the flag stays set for the remaining objects. It needs usable bits, so a first
        // request whose accesses all lack a bit does not count.
        newMOGrant |= isFirstGrant && !bits.empty() && request.type->getClassType() == SMGlobalInfo::MO;
    }
    SM_TRACE(Progress, "AccessCenter::insertGroupAccess>>the actual size is %d + %d", changes.inserted.size(),
             changes.updated.size());

    SMDBResult result = apply(operation, changes);
    // Moved out after apply, which still reads the lists for the database and the caches.
    updated = std::move(changes.updated);
    inserted = std::move(changes.inserted);
    return result;
}

// The mirror of insertGroupAccess: it removes the requested accesses and those that depend on
// them. Here too the output lists are filled even when the write fails, and the result tells
// whether they took effect.
SMDBResult AccessCenter::deleteGroupAccess(short transID, std::int32_t groupID, const AccessRecordSeq& records,
                                           bool& managedRightRemoved, Rows& updated, Rows& deleted) const
{
    const char* const operation = "AccessCenter::deleteGroupAccess";
    managedRightRemoved = false;
    updated.clear();
    deleted.clear();
    if (SMDBResult loaded = loadAccessByGroup({groupID}, transID); !loaded.succeeded()) {
        SM_TRACE(Failure, "AccessCenter::deleteGroupAccess>>loadAccessByGroup fail");
        return loaded;
    }

    RowChanges changes;
    for (const ObjectRequest& request : mergeByObject(operation, records, Change::Revoke)) {
        AccessSegments revoked = getBitAccess(request, Change::Revoke);
        const AccessBitStruct held = cache().findAccess(request.oid, groupID);
        // Tested before the managed right, so an object on which the group holds nothing cannot
        // set managedRightRemoved.
        if (held.ACC.empty()) {
            SM_TRACE(Warning, "AccessCenter::deleteGroupAccess>>can't find the access %s|%d", request.oid, groupID);
            continue;
        }
        // On a managed object no other access outlives the managed right. Revoking exactly what is
        // held leaves zero in each segment, so planRevocation puts all of them into deleted. For
        // other classes only the flag is set and the requested bits are removed.
        if (SOType::checkByAccessBit(revoked, SOType::kManagedRightBit)) {
            managedRightRemoved = true;
            if (request.type->getClassType() == SMGlobalInfo::MO) {
                revoked = held.ACC;
            }
        }
        planRevocation({held.SOTypeID, request.oid, groupID, held.ACC}, revoked, changes);
    }
    SM_TRACE(Progress, "AccessCenter::deleteGroupAccess>>the actual size is %d + %d", changes.updated.size(),
             changes.deleted.size());

    SMDBResult result = apply(operation, changes);
    updated = std::move(changes.updated);
    deleted = std::move(changes.deleted);
    return result;
}

// Takes rows that are already worked out and skips the planning. The groups of both lists are
// collected in a set so that each is loaded once before the caches change.
SMDBResult AccessCenter::updateGroupAccess(const Rows& deleted, const Rows& inserted, short transID) const
{
    std::set<std::int32_t> groups;
    for (const Rows* rows : {&deleted, &inserted}) {
        std::ranges::transform(*rows, std::inserter(groups, groups.end()), &DBContentOfAccess::GroupID);
    }
    // A group that fails to load stays unmarked and is read at its next use, so the change need not fail with it.
    loadAccessByGroup({groups.begin(), groups.end()}, transID);
    // The middle list is the one for updates and stays empty: a changed row has to arrive as a
    // deletion and an insertion.
    return apply("AccessCenter::updateGroupAccess", {deleted, {}, inserted});
}

// Does not go through apply, so there is no transaction of its own and no repeat after a deadlock;
// the statement runs under the caller's transID. The cache follows once the database has
// succeeded.
SMDBResult AccessCenter::deleteAccessByGrp(std::int32_t groupID, short transID) const
{
    if (SMDBResult result = mapper().deleteAccessByGrp(groupID, transID); !result.succeeded()) {
        return traceFailure("AccessCenter::deleteAccessByGrp", "delete Access", result);
    }
    cache().deleteAccessByGroupList({groupID});
    return {};
}

// An object ID limits the deletion to that object, and an empty one means all objects of the
// class.
SMDBResult AccessCenter::deleteAccessBySO(SOClassType classType, const std::wstring& className, const std::string& oid,
                                          short transID) const
{
    const char* const operation = "AccessCenter::deleteAccessBySO";
    // With an ID the class arguments are not consulted, so the deletion also works for a class
    // that the catalogue does not know.
    if (!oid.empty()) {
        if (SMDBResult result = mapper().deleteAccessBySO(oid, transID); !result.succeeded()) {
            return traceFailure(operation, "delete Access By SO", result);
        }
        cache().deleteAccessBySO(oid);
        return {};
    }

    const auto type = catalogue().getSOType(classType, className);
    // The type ID is the key for both the mapper and the cache, so without it the class cannot be
    // deleted.
    if (!type) {
        return unknownClass(classType, className);
    }
    if (SMDBResult result = mapper().deleteAccessBySOType(type->getTypeID(), transID); !result.succeeded()) {
        return traceFailure(operation, "delete Access by SOType", result);
    }
    cache().deleteAccessBySOType(type->getTypeID());
    return {};
}

// Takes one access away from all grants on objects of a class, leaving the other bits of each
// grant in place.
SMDBResult AccessCenter::deleteAccessByAccessName(SOClassType classType, const std::wstring& className,
                                                  const std::wstring& accessName, short transID) const
{
    const auto type = catalogue().getSOType(classType, className);
    if (!type) {
        return unknownClass(classType, className);
    }
    const auto access = catalogue().getAccessType(classType, className, accessName);
    if (!access) {
        SM_TRACE(Failure, "SMDBAccessManager::deleteAccessByAccessName>>unknown accessname%d|%ls|%ls", classType,
                 className, accessName);
        return SMDBResult::unknown("unknown accessname");
    }
    // The grants to change are listed from the cache, so the class has to be loaded first or some
    // would be missed.
    if (SMDBResult loaded = loadAccessBySOType(type->getTypeID(), transID); !loaded.succeeded()) {
        SM_TRACE(Failure, "SMDBAccessManager::deleteAccessByAccessName>>loadAccessBySOType fail");
        return loaded;
    }

    AccessSegments revoked;
    // Uses grantAccess to build the mask that is then subtracted. getBitAccess is not involved, so
    // the view cache is not asked for dependent accesses.
    type->grantAccess(revoked, access->getAccessID(), SOType::kGrant);
    Rows grants;
    cache().findAccessBySOType(type->getTypeID(), grants);
    RowChanges changes;
    for (const DBContentOfAccess& held : grants) {
        // All grants share one RowChanges and so one transaction. A grant without the segment adds
        // nothing; one whose segment held just this bit is deleted, and the others are rewritten.
        planRevocation(held, revoked, changes);
    }
    return apply("AccessCenter::deleteAccessByAccessName", changes);
}

} // namespace Nerbsm
