/*
 * Checks whether an operation is already present and renames classes, accesses and operations, in
 * whichever table the caller names. A Renaming takes its column and messages from the wording that
 * its subject selects, makes sure that the new name is free, then updates and reads a count of
 * zero as a missing name. Callers need changesNothing before apply, because apply finds an
 * unchanged name in the table and reports it as taken.
 */
#include "db/mappers/CatalogueRows.h"

namespace Nerbsm {
namespace {

// The subject's enum value is the index of its wording, so the entries must keep the order Class,
// Access, Operation.
struct Wording {
    const char* column;
    const char* sameTrace;
    const char* takenTrace;
    const char* takenText;
    // Is given the method, the class name and the current name. The class wording prints only the
    // first two, as both names are the same there.
    const char* missingTrace;
    const char* missingText;
};

/// By `Renaming::Subject`.
constexpr Wording kWordings[] = {
    {"SOClassName", "%s>>the newClassName %ls is same the old's.", "%s>>the SOType name %ls had been used",
     "SOType name had been used", "%s>>not found the SOType %ls", "SOType no found"},
    {"AccessName", "%s>>the newAccessName %ls is same the old's.", "%s>>the AccessName %ls had been used",
     "the AccessName had been used", "%s>>not found the AccessName SOType %ls Access %ls", "not found the AccessName"},
    {"OperationName", "%s>>the newOperationName %ls is same the old's.", "%s>>the OperationName %ls had been used",
     "the OperationName had been used", "%s>>not found the OperationName SOType %ls Operation %ls",
     "not found the Operation"},
};

} // namespace

SMDBResult checkOperationIsNew(Db& db, const char* method, const std::string& table, const StaticType& type)
{
    // The access name is not part of the key, so the same operation under another access of the
    // class counts as existing.
    if (!db.exists("select 1 from " + table + " where SOClassType = :1 and SOClassName = :2 and OperationName = :3",
                   classAnd(type, type.getOperationName()))) {
        return SMDBResult::success();
    }
    SM_TRACE(Failure, "%s>>failed. exist same operation", method);
    SM_TRACE(Failure, "SOClassType:%d, SOClassName:%ls, OperationName:%ls", type.getSOType().getClassType(),
             type.getSOType().getClassName(), type.getOperationName());
    return SMDBResult::exists("exist same operation");
}

const std::wstring& Renaming::currentName() const
{
    if (subject == Class) {
        return type.getSOType().getClassName();
    }
    return subject == Access ? type.getAccessName() : type.getOperationName();
}

bool Renaming::changesNothing() const
{
    if (newName != currentName()) {
        return false;
    }
    SM_TRACE(Warning, kWordings[subject].sameTrace, method, newName);
    return true;
}

SMDBResult Renaming::apply(Db& db, const std::string& table) const
{
    const Wording& wording = kWordings[subject];
    const std::string column = wording.column;
    // Parameter 3 is the name to look for, which leaves 4 for the new name, so one condition
    // serves both the lookup and the update.
    const std::string inClass = " where SOClassType = :1 and SOClassName = :2 and " + column + " = :3";

    // A class named "*" would stand for every class of its type.
    if (subject == Class && newName == kNoName) {
        SM_TRACE(Failure, "%s>>a class cannot be named *", method);
        return SMDBResult::dbError("a class cannot be named *");
    }
    // A class name must be free across all class types: a class of type 1 cannot take a name that
    // a class of type 2 has. Access and operation names need to be free only within their class.
    const bool taken = subject == Class ? db.exists("select 1 from " + table + " where SOClassName = :1", newName)
                                        : db.exists("select 1 from " + table + inClass, classAnd(type, newName));
    if (taken) {
        SM_TRACE(Failure, wording.takenTrace, method, newName);
        return SMDBResult::exists(std::string("unknown") + wording.takenText);
    }
    // As the current name, "*" would match the rows to which the name does not apply.
    if (currentName() == kNoName || db.execute("update " + table + " set " + column + " = :4" + inClass,
                                               classAnd(type, currentName(), newName)) == 0) {
        // Reached without an update when the current name is "*", otherwise when the update
        // matched no row.
        SM_TRACE(Failure, wording.missingTrace, method, type.getSOType().getClassName(), currentName());
        return SMDBResult::unknown(std::string("unknown") + wording.missingText);
    }
    return SMDBResult::success();
}

} // namespace Nerbsm
