/*
 * Adds, deletes, binds and renames the classes, accesses and operations kept in
 * tbl_StaticTypeTable. Most methods wrap their steps in a lambda for `runInTransaction`: check the
 * existing rows, change this table, then pass the same change to the view mapper under the same
 * transaction id, whose result becomes the result of the whole. Because the view comes last, a
 * failed check or a failed change here never reaches it. Binding an access and setting an audit
 * category change only this table. New rows take their ids from `newRowID`, and deleted operations
 * and accesses note theirs in the transaction.
 */
#include "db/mappers/SMDBStaticTypeManager.h"

#include <algorithm>

#include "db/engine/EngineStatus.h"
#include "db/mappers/CatalogueRows.h"
#include "db/mappers/SMDBSOManager.h"
#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "platform/os/Utf8.h"

namespace Nerbsm {
namespace {

constexpr const char* kTable = "tbl_StaticTypeTable";
// The one application class name for which `addClass` creates no security object.
constexpr wchar_t kViewRootClass[] = L"SMTypeViewROOT";
// Stored in the rows of classes and operations, which carry no access bit of their own.
constexpr int kNoBit = 0;
constexpr int kManagedRightBit = 1;
// The search for the highest bit in `addAccessID` starts here, which keeps bits up to 4 from being
// handed out to ordinary accesses.
constexpr int kLastReservedBit = 4;

// Conditions on the class (:1, :2) and on a name (:3). An operation "*" would match the class and its accesses.
const std::string kOfOperation =
    " where SOClassType = :1 and SOClassName = :2 and OperationName = :3 and OperationName <> '*'";
// Operation rows carry the name of the access they are bound to, so the tests for "*" in the other
// two columns are what single out the access's own row.
const std::string kOfAccess =
    " where SOClassType = :1 and SOClassName = :2 and OperationName = '*' and AccessName = :3 and AuditCategory = '*'";

SMDBStaticTypeViewManager& views()
{
    return *SMDBStaticTypeViewManagerSingleton::instance();
}

void insertRow(Db& db, const StaticType& type, const std::wstring& operation, const std::wstring& access,
               const std::wstring& category, std::int32_t id, int bit)
{
    // `classAnd` puts the class type and class name in front of the listed values, so these fill
    // :1 and :2 and the rest start at :3.
    db.execute(
        "insert into tbl_StaticTypeTable (SOClassType, SOClassName, OperationName, AccessName, AuditCategory, "
        "ID, AccessBit) values (:1, :2, :3, :4, :5, :6, :7)",
        classAnd(type, operation, access, category, id, bit));
}

// An empty result means that the class lacks the access. A name of "*" would match the class row
// itself, so a caller that goes on to delete must rule it out first.
std::vector<std::int32_t> findAccess(Db& db, const StaticType& type)
{
    return db.column<std::int32_t>("select ID from tbl_StaticTypeTable" + kOfAccess,
                                   classAnd(type, type.getAccessName()));
}

// Shared by `setAccessID` and `setAuditCategory`. `column` is pasted into the SQL text and must be
// a fixed column name, while `value` is bound as :4, after the three values that the condition
// uses.
SMDBResult setInOperation(Db& db, const char* method, const StaticType& type, const std::string& column,
                          const std::wstring& value)
{
    if (db.execute("update tbl_StaticTypeTable set " + column + " = :4" + kOfOperation,
                   classAnd(type, type.getOperationName(), value)) == 0) {
        SM_TRACE(Detail, "%s>>update unknown operation", method);
        return SMDBResult::unknown("unknown operation");
    }
    return SMDBResult::success();
}

} // namespace

SMDBResult SMDBStaticTypeManager::addClass(const StaticType& type, std::int32_t& typeID, short transID)
{
    const SecurityObjType& soType = type.getSOType();
    const auto add = [&](Db& db) {
        // Drawn first because the object's id below is built from it. The caller's variable is set
        // even if a later step fails, so it means something only on success.
        typeID = newRowID(transID);
        insertRow(db, type, kNoName, kNoName, kNoName, typeID, kNoBit);
        if (soType.getClassType() == SMGlobalInfo::APP && soType.getClassName() != kViewRootClass) {
            // The object id joins the row id and the class name: id 1200 and class Foo give
            // "1200#Foo".
            const DomainSO application(soType, std::to_string(typeID) + '#' + narrow(soType.getClassName()));
            const SMDBResult added = SMDBSOManagerSingleton::instance()->addSO(application, transID, typeID);
            // Returning the failure here ends the step before the view is touched.
            if (!added.succeeded()) {
                return added;
            }
        }
        return views().addClass(type, transID);
    };
    return describingRow(runInTransaction("SMDBStaticTypeManager::addClass", transID, add),
                         "soclass type is :%d, name:%ls, so type id:%d", type, typeID);
}

SMDBResult SMDBStaticTypeManager::addAccessID(const StaticType& type, short transID)
{
    const std::wstring& access = type.getAccessName();
    // Declared outside the lambda so that the row description below can use it too. It stays 0
    // when a duplicate ends the step before an id is drawn.
    std::int32_t id = 0;
    const auto add = [&](Db& db) {
        int highest = kLastReservedBit;
        // Reads all rows of the class, not just its accesses. Class and operation rows have bit 0
        // and so cannot raise the maximum, and the class row's "*" makes an access named "*" count
        // as taken.
        for (const auto& [bit, name] : db.rows<int, std::wstring>(
                 "select AccessBit, AccessName from tbl_StaticTypeTable where SOClassType = :1 and SOClassName = :2",
                 classAnd(type))) {
            if (name == access) {
                SM_TRACE(Failure, "SMDBStaticTypeManager::addAccessID>>exist same Access");
                SM_TRACE(Failure, "SOClassType:%d, SOClassName:%ls, AccessName:%ls", type.getSOType().getClassType(),
                         type.getSOType().getClassName(), access);
                return SMDBResult::exists("exist same accessid");
            }
            highest = std::max(highest, bit);
        }
        id = newRowID(transID);
        // With bits 1, 5 and 6 in use the next access gets 7, and the first ordinary access gets
        // 5. A gap left by a deleted access is not filled, but the highest bit is given out again
        // once its access is gone.
        insertRow(db, type, kNoName, access, kNoName, id,
                  access == SMGlobalInfo::getManagedRight() ? kManagedRightBit : highest + 1);
        return views().addAccessID(type, transID);
    };
    return describingRow(runInTransaction("SMDBStaticTypeManager::addAccessID", transID, add),
                         "soclass type is :%d, name：%ls, access name:%ls, id:%d", type, access, id);
}

SMDBResult SMDBStaticTypeManager::addOperation(const StaticType& type, short transID)
{
    constexpr const char* kMethod = "SMDBStaticTypeManager::addOperation";
    std::int32_t id = 0;
    const auto add = [&](Db& db) {
        // Runs before an id is drawn, so a refused operation uses none up.
        if (const SMDBResult isNew = checkOperationIsNew(db, kMethod, kTable, type); !isNew.succeeded()) {
            return isNew;
        }
        // The operation is stored in either case; a missing access only means that "*" is written
        // as its access name. A later `setAccessID` can bind it.
        const bool bound = !type.getAccessName().empty() && !findAccess(db, type).empty();
        id = newRowID(transID);
        insertRow(db, type, type.getOperationName(), bound ? type.getAccessName() : kNoName,
                  orNoName(type.getAuditCategory()), id, kNoBit);
        return views().addOperation(type, transID);
    };
    return describingRow(runInTransaction(kMethod, transID, add),
                         "soclass type is :%d, name：%ls, operation name:%ls, id:%d", type, type.getOperationName(),
                         id);
}

SMDBResult SMDBStaticTypeManager::addSeriesSOClassMap(const S_SeriesSOClassMap& assignment)
{
    // The bulk insert is called with a list of one. Whatever status other than OK it returns, the
    // caller sees the same answer.
    if (SMDBSOEngine::insertSeriesIDSOMapBulk({assignment}) != STATUS_OK) {
        SM_TRACE(Failure, "SMDBStaticTypeManager::addSeriesSOClassMap>>SMDBSOEngine::insertSeriesIDSOMapBulk failed!");
        return SMDBResult::exists("unknownadd SeriesSOClassMap failed.");
    }
    return SMDBResult::success();
}

// The ids must be read before their rows are deleted, since afterwards no query could find them.
// The return value doubles as the callers' test for an unknown row. The transaction must exist
// whenever `ids` is not empty, because its record is dereferenced without a check.
bool SMDBStaticTypeManager::freeIDs(const char* method, const std::vector<std::int32_t>& ids, short transID) const
{
    for (const std::int32_t id : ids) {
        SM_TRACE(Progress, "%s>>recover id that get from database is: %d", method, id);
        m_transactionManager.getTransactionInfo(transID)->freedIDs.push_back(id);
    }
    return !ids.empty();
}

SMDBResult SMDBStaticTypeManager::deleteOperation(const StaticType& type, short transID)
{
    constexpr const char* kMethod = "SMDBStaticTypeManager::deleteOperation";
    const auto remove = [&](Db& db) {
        // The same bound values serve the select and the delete, so the ids noted belong to the
        // rows removed.
        const auto operation = classAnd(type, type.getOperationName());
        const auto ids = db.column<std::int32_t>("select ID from tbl_StaticTypeTable" + kOfOperation, operation);
        if (!freeIDs(kMethod, ids, transID)) {
            return SMDBResult::unknown("unknown Operation");
        }
        db.execute("delete from tbl_StaticTypeTable" + kOfOperation, operation);
        return views().deleteOperation(type, transID);
    };
    return describingRow(runInTransaction(kMethod, transID, remove),
                         "soclass type is :%d, name:%ls, operation name is :%ls", type, type.getOperationName());
}

SMDBResult SMDBStaticTypeManager::deleteAccessID(const StaticType& type, short transID)
{
    constexpr const char* kMethod = "SMDBStaticTypeManager::deleteAccessID";
    const auto remove = [&](Db& db) {
        // "*" has to be refused before the lookup: it would find the class row, and the delete
        // below would remove the class instead of an access.
        if (type.getAccessName() == kNoName || !freeIDs(kMethod, findAccess(db, type), transID)) {
            return SMDBResult::unknown("unknown AccessID");
        }
        const auto access = classAnd(type, type.getAccessName());
        // The access row goes first, then the operations are unbound. In the other order the
        // update would also turn the access row's name into "*", leaving it looking like a second
        // class row that this delete no longer matches.
        db.execute("delete from tbl_StaticTypeTable" + kOfAccess, access);
        db.execute(
            "update tbl_StaticTypeTable set AccessName = '*' "
            "where SOClassType = :1 and SOClassName = :2 and AccessName = :3",
            access);
        return views().deleteAccessID(type, transID);
    };
    return describingRow(runInTransaction(kMethod, transID, remove),
                         "soclass type is :%d, name：%ls, access name is :%ls", type, type.getAccessName());
}

SMDBResult SMDBStaticTypeManager::setAccessID(const StaticType& type, short transID)
{
    constexpr const char* kMethod = "SMDBStaticTypeManager::setAccessID";
    SM_TRACE(Progress, "SMDBStaticTypeManager::setAccessID>>class type is %d", type.getSOType().getClassType());
    SM_TRACE(Progress, "SMDBStaticTypeManager::setAccessID>>class name is %ls", type.getSOType().getClassName());
    SM_TRACE(Progress, "SMDBStaticTypeManager::setAccessID>>operation name is %ls", type.getOperationName());
    SM_TRACE(Progress, "SMDBStaticTypeManager::setAccessID>>access name is %ls", type.getAccessName());
    const auto bind = [&](Db& db) {
        // Unlike `addOperation`, which stores an operation unbound when the access is missing,
        // this refuses and leaves the present binding alone.
        return findAccess(db, type).empty() ? SMDBResult::unknown("unknownAccess")
                                            : setInOperation(db, kMethod, type, "AccessName", type.getAccessName());
    };
    return describingRow(runInTransaction(kMethod, transID, bind),
                         "SMDBStaticTypeManager::setAccessID>>soclass type is :%dsoclass name is :%ls, "
                         "operation name is :%ls, access name is :%ls",
                         type, type.getOperationName(), type.getAccessName());
}

SMDBResult SMDBStaticTypeManager::setAuditCategory(const StaticType& type, short transID)
{
    constexpr const char* kMethod = "SMDBStaticTypeManager::setAuditCategory";
    const auto set = [&](Db& db) {
        return setInOperation(db, kMethod, type, "AuditCategory", type.getAuditCategory());
    };
    // One statement on one table is whole by itself, which is why this goes through `run` and not
    // `runInTransaction`.
    return describingRow(run(kMethod, transID, set),
                         "SMDBStaticTypeManager::setAuditCategory>>set the auditcategory to the operation:"
                         "soclass type is :%d, soclass name is :%ls, operation name is :%lsauditcategory is :%ls",
                         type, type.getOperationName(), type.getAuditCategory());
}

// The body can stay in this source file because the three methods that instantiate it are defined
// below. They differ in the kind of name to change and in the view mapper's member function passed
// as `renameView`.
template <class RenameView>
SMDBResult SMDBStaticTypeManager::rename(const Renaming& renaming, short transID, RenameView renameView)
{
    // Tested before a transaction is asked for, so that giving a row its present name succeeds
    // without one.
    if (renaming.changesNothing()) {
        return SMDBResult::success();
    }
    const auto renameBoth = [&](Db& db) {
        const SMDBResult renamed = renaming.apply(db, kTable);
        // The view gets the old name in `type` along with the new one. It is renamed only after
        // this table accepted the name, so a name that is taken leaves the view alone.
        return renamed.succeeded() ? (views().*renameView)(renaming.type, renaming.newName, transID) : renamed;
    };
    return describingRow(runInTransaction(renaming.method, transID, renameBoth), "soclass type is :%d, name：%ls",
                         renaming.type);
}

SMDBResult SMDBStaticTypeManager::modifyClass(const StaticType& type, const std::wstring& newClassName, short transID)
{
    return rename({"SMDBStaticTypeManager::modifyClass", Renaming::Class, type, newClassName}, transID,
                  &SMDBStaticTypeViewManager::modifyClass);
}

SMDBResult SMDBStaticTypeManager::modifyAccessID(const StaticType& type, const std::wstring& newAccessName,
                                                 short transID)
{
    return rename({"SMDBStaticTypeManager::modifyAccessID", Renaming::Access, type, newAccessName}, transID,
                  &SMDBStaticTypeViewManager::modifyAccessID);
}

SMDBResult SMDBStaticTypeManager::modifyOperation(const StaticType& type, const std::wstring& newOperationName,
                                                  short transID)
{
    return rename({"SMDBStaticTypeManager::modifyOperation", Renaming::Operation, type, newOperationName}, transID,
                  &SMDBStaticTypeViewManager::modifyOperation);
}

} // namespace Nerbsm
