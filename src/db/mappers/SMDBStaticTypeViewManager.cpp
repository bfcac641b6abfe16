/*
 * Changes the view table: it adds, renames and deletes the rows of classes, operations and
 * accesses, puts classes into containers and writes view texts. The public methods wrap their
 * statements in a lambda and pass it to `runInTransaction`, or to `runAtomically` where the caller
 * need not have a transaction. Failures found inside the lambda are returned as its result. Most
 * methods then add the row's details with `describingRow`, and some finally replace the database
 * error code through `reportErrorAs`. Setting a text is the longest path: the input is trimmed,
 * its row is looked up, the text is compared with its siblings, and only then is it written.
 */
#include "db/mappers/SMDBStaticTypeViewManager.h"

#include "db/mappers/CatalogueRows.h"
#include "runtime/Text.h"

namespace Nerbsm {
namespace {

using Mapper = SMDBStaticTypeViewManager;

constexpr const char* kTable = "tbl_StaticTypeViewTable";

/// The row of a class (:1, :2) with an operation name (:3) and an access name (:4).
const std::string kOfRow = " where SOClassType = :1 and SOClassName = :2 and OperationName = :3 and AccessName = :4";

// Swaps the code only if it is `DBERROR` and keeps the description, so the cause can still be
// read. Other results pass unchanged: an `UNKNOWN` returned from inside a lambda stays as it is
// even when `code` is `EXIST`.
SMDBResult reportErrorAs(short code, const SMDBResult& result)
{
    return result.getResult() == SMGlobalInfo::DBERROR ? SMDBResult(code, result.getDesc()) : result;
}

// A new row starts outside any container. The caller chooses the kind of row through the names:
// `kNoName` for both makes a class row, and one real name makes an operation or access row.
void insertRow(Db& db, const StaticType& type, const std::wstring& operation, const std::wstring& access)
{
    db.insertAll(
        "tbl_StaticTypeViewTable (SOClassType, SOClassName, OperationName, AccessName, ContainerClassType, "
        "ContainerClassName, ViewInfo, ViewDesc)",
        {classAnd(type, operation, access, Mapper::kNoContainer, kNoName, orNoName(type.getViewInfo()),
                  orNoName(type.getViewDesc()))});
}

// Converts the external class type to the internal one and trims each string once, so that the
// lookup, the comparison with siblings and the update all work with the same values.
StaticType trimmedCopy(const StaticTypeViewInfo& info)
{
    const SecurityStaticType& given = info.staticType;
    // The arguments after the object type are access, audit category and operation, in that order.
    // The audit category stays empty because the view table has no column for it here.
    StaticType view({SecurityObjType::getIClassType(given.classType), trimWString(given.className.in())},
                    trimWString(given.accessName.in()), {}, trimWString(given.operationName.in()));
    view.setViewInfo(trimWString(info.viewInfo.in()));
    view.setViewDesc(trimWString(info.viewDesc.in()));
    return view;
}

/// What tells the rows of one kind of view apart.
struct ViewKey {
    // Becomes part of the SQL text, so it must come from the fixed names in `keyOf` and not from
    // input; `name` is bound as a value.
    std::string column;
    std::wstring name;
    // A trace format with one `%ls`, which `writeView` fills with the view text that is already
    // taken.
    const char* takenTrace;
};

// Gives no key for a view type outside the three cases, which `writeView` reports as `UNKNOWN`
// before touching the database.
std::optional<ViewKey> keyOf(StaticViewType viewType, const StaticType& view)
{
    switch (viewType) {
    case CLASS_VIEW: return ViewKey{"SOClassName", view.getSOType().getClassName(), "soclass name is %ls exit"};
    case OPERATION_VIEW: return ViewKey{"OperationName", view.getOperationName(), "operation name is %ls exit"};
    case ACCESS_VIEW: return ViewKey{"AccessName", view.getAccessName(), "access name is %ls exit"};
    default: return std::nullopt;
    }
}

/// The siblings of a class are the other classes of its type; those of an operation or access lie in its class.
bool siblingHasText(Db& db, StaticViewType viewType, const ViewKey& key, const StaticType& view)
{
    const std::string others = viewType == CLASS_VIEW ? "SOClassName <> :2" : "SOClassName = :2";
    // An empty text does not count as taken and skips the query, so several siblings may be left
    // without one. The `<> :3` test leaves out the row being changed, so that writing its current
    // text again is not refused.
    return !view.getViewInfo().empty() &&
           db.exists("select 1 from tbl_StaticTypeViewTable where SOClassType = :1 and " + others + " and " +
                         key.column + " <> :3 and ViewInfo = :4",
                     classAnd(view, key.name, view.getViewInfo()));
}

// Makes every check before the first update, so a refusal leaves nothing to undo. The steps depend
// on each other: the key is needed to find the row, and the row must exist before its siblings
// matter.
SMDBResult writeView(Db& db, StaticViewType viewType, const StaticType& view, bool checkUnique, std::int32_t mask)
{
    const auto key = keyOf(viewType, view);
    if (!key) {
        return SMDBResult::unknown("unknownviewinfo type unknown");
    }
    if (!db.exists("select 1 from tbl_StaticTypeViewTable where SOClassType = :1 and SOClassName = :2 and " +
                       key->column + " = :3",
                   classAnd(view, key->name))) {
        SM_TRACE(
            Failure,
            "SMDBStaticTypeViewManager::setViewInfo>>not found the AccessName SOClass %ls Access %ls Operation %ls",
            view.getSOType().getClassName(), view.getAccessName(), view.getOperationName());
        return SMDBResult::unknown("unknownnot found the SOClass or Access or Operation");
    }
    const bool writesText = (mask & Mapper::kViewText) != 0;
    // Uniqueness concerns the view text alone, so a call that writes just the description is not
    // held up by it.
    if (checkUnique && writesText && siblingHasText(db, viewType, *key, view)) {
        SM_TRACE(Failure, key->takenTrace, view.getViewInfo());
        return SMDBResult::exists("existnew name is exit");
    }

    // `column` goes into the SQL text and is one of the two literals below. The names pick a
    // single kind of row: for an access "Read" the operation is `kNoName` and the access "Read",
    // while a class view uses `kNoName` for both. The text follows as `:5`, after the four values
    // of `kOfRow`.
    const auto write = [&](const std::string& column, const std::wstring& text) {
        db.execute("update tbl_StaticTypeViewTable set " + column + " = :5" + kOfRow,
                   classAnd(view, viewType == OPERATION_VIEW ? key->name : kNoName,
                            viewType == ACCESS_VIEW ? key->name : kNoName, text));
    };
    if (writesText) {
        write("ViewInfo", view.getViewInfo());
    }
    // A mask of 2 writes the text, 4 the description and 6 both. A mask of 0 has neither bit and
    // still writes the description.
    if (!writesText || (mask & Mapper::kViewDescription) != 0) {
        write("ViewDesc", view.getViewDesc());
    }
    return SMDBResult::success();
}

} // namespace

SMDBResult SMDBStaticTypeViewManager::addClass(const StaticType& type, short transID)
{
    const SMDBResult result = runInTransaction("SMDBStaticTypeViewManager::addClass", transID,
                                               [&](Db& db) { insertRow(db, type, kNoName, kNoName); });
    // The description is extended first and the code replaced last, so the caller gets `EXIST`
    // along with the details of the row.
    return reportErrorAs(SMGlobalInfo::EXIST, describingRow(result, "soclass type is :%d. soclass name is :%ls", type));
}

// Looks for the operation before inserting and returns the outcome of that check, so a refusal
// carries its own code. A database error therefore keeps its `DBERROR` code, unlike in `addClass`
// and `addAccessID`.
SMDBResult SMDBStaticTypeViewManager::addOperation(const StaticType& type, short transID)
{
    constexpr const char* kMethod = "SMDBStaticTypeViewManager::addOperation";
    const SMDBResult result = runInTransaction(kMethod, transID, [&](Db& db) {
        const SMDBResult isNew = checkOperationIsNew(db, kMethod, kTable, type);
        if (isNew.succeeded()) {
            insertRow(db, type, type.getOperationName(), kNoName);
        }
        return isNew;
    });
    return describingRow(result, "soclass type is :%d, name：%ls, operation name:%ls", type, type.getOperationName());
}

// Inserts without looking for the access first. A duplicate that the database rejects is reported
// as `EXIST`, but so is any other database error, so the description is needed to tell them apart.
SMDBResult SMDBStaticTypeViewManager::addAccessID(const StaticType& type, short transID)
{
    const SMDBResult result = runInTransaction("SMDBStaticTypeViewManager::addAccessID", transID,
                                               [&](Db& db) { insertRow(db, type, kNoName, type.getAccessName()); });
    return reportErrorAs(SMGlobalInfo::EXIST, describingRow(result, "soclass type is :%d, name：%ls, access name:%ls",
                                                            type, type.getAccessName()));
}

SMDBResult SMDBStaticTypeViewManager::deleteOperation(const StaticType& type, short transID)
{
    const SMDBResult result = runInTransaction("SMDBStaticTypeViewManager::deleteOperation", transID, [&](Db& db) {
        // The access name is not tested, so each row of the class with this operation name goes.
        db.execute(
            "delete from tbl_StaticTypeViewTable where SOClassType = :1 and SOClassName = :2 and "
            "OperationName = :3",
            classAnd(type, type.getOperationName()));
    });
    return describingRow(result, "soclass type is :%d, name：%ls, operation name is :%ls", type,
                         type.getOperationName());
}

// Deletes only the row that has the access name and no operation, since `kOfRow` tests both names.
SMDBResult SMDBStaticTypeViewManager::deleteAccessID(const StaticType& type, short transID)
{
    const SMDBResult result = runInTransaction("SMDBStaticTypeViewManager::deleteAccessID", transID, [&](Db& db) {
        db.execute("delete from tbl_StaticTypeViewTable" + kOfRow, classAnd(type, kNoName, type.getAccessName()));
    });
    return describingRow(result, "soclass type is :%d, name：%ls, access name is :%ls", type, type.getAccessName());
}

// Common path of the three modify methods, which differ only in the kind of name they change. A
// renaming that changes nothing succeeds at once, without a statement and without `transID` being
// used.
SMDBResult SMDBStaticTypeViewManager::rename(const Renaming& renaming, short transID)
{
    if (renaming.changesNothing()) {
        return SMDBResult::success();
    }
    // Holds `renaming` by reference. That works because the lambda is run within this call, while
    // the temporary built by the modify method still exists.
    const auto apply = [&](Db& db) { return renaming.apply(db, kTable); };
    return describingRow(runInTransaction(renaming.method, transID, apply), "soclass type is :%d, name：%ls",
                         renaming.type);
}

SMDBResult SMDBStaticTypeViewManager::modifyClass(const StaticType& type, const std::wstring& newClassName,
                                                  short transID)
{
    return rename({"SMDBStaticTypeViewManager::modifyClass", Renaming::Class, type, newClassName}, transID);
}

SMDBResult SMDBStaticTypeViewManager::modifyAccessID(const StaticType& type, const std::wstring& newAccessName,
                                                     short transID)
{
    return rename({"SMDBStaticTypeViewManager::modifyAccessID", Renaming::Access, type, newAccessName}, transID);
}

SMDBResult SMDBStaticTypeViewManager::modifyOperation(const StaticType& type, const std::wstring& newOperationName,
                                                      short transID)
{
    return rename({"SMDBStaticTypeViewManager::modifyOperation", Renaming::Operation, type, newOperationName}, transID);
}

SMDBResult SMDBStaticTypeViewManager::deleteStaticTypeViewInfo(const SecurityObjType& type, short transID)
{
    const auto remove = [&](Db& db) {
        db.execute("delete from tbl_StaticTypeViewTable where SOClassType = :1 and SOClassName = :2",
                   type.getClassType(), type.getClassName());
        // Without this step the contained classes would still name the deleted container, and
        // `setContainerClass` would refuse to give them a new one. Placeholders go by number, so
        // the value for `:3` is listed last although it comes first in the text.
        db.execute(
            "update tbl_StaticTypeViewTable set ContainerClassType = :3, ContainerClassName = '*' "
            "where ContainerClassType = :1 and ContainerClassName = :2",
            type.getClassType(), type.getClassName(), kNoContainer);
    };
    return runAtomically(
        {"SMDBStaticTypeViewManager::deleteStaticTypeViewInfo", "delete to tbl_StaticTypeViewTable error."}, transID,
        remove);
}

// Moving a class takes two calls: one with `kNoContainer` and "*" to free it, then one with the
// new container.
SMDBResult SMDBStaticTypeViewManager::setContainerClass(std::int32_t containerType, const std::wstring& containerName,
                                                        SOClassType classType, const std::wstring& className,
                                                        short transID)
{
    SM_TRACE(Progress, "SMDBStaticTypeViewManager::setContainerClass>>classtype: %d, classname: %ls", classType,
             className);
    SM_TRACE(Progress, "SMDBStaticTypeViewManager::setContainerClass>>container classtype: %d, classname: %ls",
             containerType, containerName);
    const StaticType type({classType, className}, {}, {}, {});
    const SMDBResult result = runInTransaction("SMDBStaticTypeViewManager::setContainerClass", transID, [&](Db& db) {
        // Checked only when a real container is given; taking a class out must work while it still
        // has one. A class inside "A" is refused "B", and refused "A" again as well. The check
        // shares the transaction with the update that relies on it.
        if (containerType != kNoContainer && containerName != kNoName &&
            db.exists("select 1 from tbl_StaticTypeViewTable" + kOfRow +
                          " and ContainerClassType <> :5 and ContainerClassName <> '*'",
                      classAnd(type, kNoName, kNoName, kNoContainer))) {
            SM_TRACE(Failure,
                     "SMDBStaticTypeViewManager::setContainerClass>>Element statictype class already has a container");
            return SMDBResult::unknown("unknownelement class is not orphan");
        }
        // With `kNoName` for both names this changes the class row alone; rows of its operations
        // and accesses keep their container columns.
        db.execute("update tbl_StaticTypeViewTable set ContainerClassType = :5, ContainerClassName = :6" + kOfRow,
                   classAnd(type, kNoName, kNoName, containerType, containerName));
        return SMDBResult::success();
    });
    return reportErrorAs(
        SMGlobalInfo::UNKNOWN,
        describingRow(result,
                      "SMDBStaticTypeViewManager::setContainerClass>>soclass type is :%d  soclass name "
                      "is :%ls container class type is :%d container class name is :%ls",
                      type, containerType, containerName));
}

// The view type in `info` decides which name identifies the row. The checks and up to two updates
// run in one atomic step, so a failure on the description does not leave a new text behind.
SMDBResult SMDBStaticTypeViewManager::setViewInfo(const StaticTypeViewInfo& info, short transID, bool checkUnique,
                                                  std::int32_t mask)
{
    const StaticType view = trimmedCopy(info);
    SM_TRACE(Progress, "SMDBStaticTypeViewManager::setViewInfo>>class type: %d, class name: %ls",
             view.getSOType().getClassType(), view.getSOType().getClassName());
    SM_TRACE(Progress, "viewinfo is %ls", view.getViewInfo());
    SM_TRACE(Progress, "viewdesc is %ls", view.getViewDesc());
    const SMDBResult result = runAtomically("SMDBStaticTypeViewManager::setViewInfo", transID, [&](Db& db) {
        return writeView(db, info.viewType, view, checkUnique, mask);
    });
    return reportErrorAs(
        SMGlobalInfo::UNKNOWN,
        describingRow(result,
                      "SMDBStaticTypeViewManager::setViewInfo>>soclass type is :%dsoclass name is :%ls "
                      ", operation name is :%ls, access name is :%ls view type is :%d, view info is "
                      ":%ls, view desc is :%ls",
                      view, view.getOperationName(), view.getAccessName(), info.viewType, view.getViewInfo(),
                      view.getViewDesc()));
}

} // namespace Nerbsm
