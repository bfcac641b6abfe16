#pragma once

// What the mappers of the catalogue table and of its view table have in common.

#include <string>

#include "db/core/SMDBManager.h"
#include "platform/log/Trace.h"
#include "statictype/StaticType.h"

namespace Nerbsm {

inline const std::wstring& kNoName = SMGlobalInfo::StaticTypeCCharWstr;

/// The text, or "*" in place of an empty one.
inline const std::wstring& orNoName(const std::wstring& text)
{
    return text.empty() ? kNoName : text;
}

/// The values of a statement whose first two parameters are the class type and the class name.
template <class... More>
Nerb::Sql::Arguments classAnd(const StaticType& type, const More&... more)
{
    return Nerb::Sql::arguments(type.getSOType().getClassType(), type.getSOType().getClassName(), more...);
}

/// Gives `result` back. After a database error it traces the row, by a format that begins with class type and name.
template <class... More>
SMDBResult describingRow(SMDBResult result, const char* format, const StaticType& type, const More&... more)
{
    if (result.getResult() == SMGlobalInfo::DBERROR) {
        SM_TRACE(Failure, format, type.getSOType().getClassType(), type.getSOType().getClassName(), more...);
    }
    return result;
}

/// `EXIST` when the table has a row for the type's operation, else `SUCCESS`. `method` is for the trace.
SMDBResult checkOperationIsNew(Db& db, const char* method, const std::string& table, const StaticType& type);

/// A new name for a class, an access or an operation, in either table. It refers to its arguments.
class Renaming {
public:
    enum Subject { Class, Access, Operation };

    /// `method` is the qualified name of the mapper's operation.
    Renaming(const char* method, Subject subject, const StaticType& type, const std::wstring& newName)
        : method(method), subject(subject), type(type), newName(newName)
    {
    }

    /// True, with a trace line, when the new name is the current one.
    bool changesNothing() const;
    /// `EXIST` when the new name is taken, `UNKNOWN` when no row has the current one.
    SMDBResult apply(Db& db, const std::string& table) const;

    const char* const method;
    const Subject subject;
    const StaticType& type;
    const std::wstring& newName;

private:
    const std::wstring& currentName() const;
};

} // namespace Nerbsm
