#pragma once

#include <string>
#include <utility>

#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

/// What a mapper call answers: one of the result codes of `SMGlobalInfo` and a text.
class SMDBResult {
public:
    SMDBResult() = default;
    SMDBResult(short result, std::string desc) : m_result(result), m_desc(std::move(desc)) {}

    static SMDBResult success(std::string desc = "success") { return {SMGlobalInfo::SUCCESS, std::move(desc)}; }
    static SMDBResult unknown(std::string desc) { return {SMGlobalInfo::UNKNOWN, std::move(desc)}; }
    static SMDBResult dbError(std::string desc) { return {SMGlobalInfo::DBERROR, std::move(desc)}; }
    /// The row to be added is there already.
    static SMDBResult exists(std::string desc) { return {SMGlobalInfo::EXIST, std::move(desc)}; }
    /// The row to be deleted is not there.
    static SMDBResult inexistent(std::string desc) { return {SMGlobalInfo::INEXISTENT, std::move(desc)}; }
    static SMDBResult needTransaction() { return {SMGlobalInfo::NEEDTRANSACTION, "need to start s transaction"}; }

    bool succeeded() const { return m_result == SMGlobalInfo::SUCCESS; }
    short getResult() const { return m_result; }
    /// After a database error, the database's text.
    const std::string& getDesc() const { return m_desc; }

private:
    short m_result = SMGlobalInfo::SUCCESS;
    std::string m_desc;
};

} // namespace Nerbsm
