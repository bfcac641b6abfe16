#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "framework/audit/SMAuditObject.h"

namespace Nerbsm {

/// The audit record of an operation on a list that succeeds or fails as a whole. An empty list leaves no record.
class ListAudit {
public:
    ListAudit(const SecurityToken& token, const std::wstring& operation, Nerbaudit::level level, std::size_t count)
    {
        if (count > 0) {
            m_audit.emplace(token, operation, level).setList(count);
        }
    }

    void describe(const std::wstring& text)
    {
        if (m_audit) {
            m_audit->addInfo().setMainDes(text);
        }
    }

    void succeed()
    {
        if (m_audit) {
            m_audit->setResult(AuditResult::Success);
        }
    }

private:
    std::optional<SMAuditObject> m_audit;
};

} // namespace Nerbsm
