#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

/// What a mapper call answers: one of the result codes of `SMGlobalInfo`, a number and a text.
class SMDBResult {
public:
    SMDBResult() = default;
    SMDBResult(short result, std::int32_t value, std::string desc)
        : m_result(result), m_value(value), m_desc(std::move(desc))
    {
    }

    static SMDBResult success(std::string desc = "success") { return {SMGlobalInfo::SUCCESS, 0, std::move(desc)}; }
    static SMDBResult unknown(std::string desc) { return {SMGlobalInfo::UNKNOWN, 0, std::move(desc)}; }
    static SMDBResult dbError(std::string desc) { return {SMGlobalInfo::DBERROR, 0, std::move(desc)}; }
    static SMDBResult needTransaction() { return {SMGlobalInfo::NEEDTRANSACTION, 0, "need to start s transaction"}; }

    bool succeeded() const { return m_result == SMGlobalInfo::SUCCESS; }
    short getResult() const { return m_result; }
    std::int32_t getValue() const { return m_value; }
    /// After a database error, the database's text.
    const std::string& getDesc() const { return m_desc; }

private:
    short m_result = SMGlobalInfo::SUCCESS;
    std::int32_t m_value = 0;
    std::string m_desc;
};

} // namespace Nerbsm
