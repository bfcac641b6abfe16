#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "idl/Security.h"
#include "runtime/settings/LogResult.h"

namespace Nerbsm {

/// How an audited operation ended. Only an operation on a list can succeed in part.
enum class AuditResult { Success = 0, Failure = 1, PartialSuccess = 2 };

/// The texts of one audit record: what was done, and why it failed or how many of its items succeeded.
class SMAuditDes {
public:
    /// True, the default, for an operation on one object; false for one on a list.
    void setSingleFlag(bool single) { m_single = single; }
    void setSuccessFlag(AuditResult result) { m_successFlag = result; }
    void setMainDes(std::wstring text) { m_mainDes = std::move(text); }
    const std::wstring& getAuditMainDes() const { return m_mainDes; }
    void setTotalNum(std::size_t count) { m_totalNum = count; }
    std::size_t getTotalNum() const { return m_totalNum; }
    void setSucNum(std::size_t count) { m_sucNum = count; }
    std::size_t getSucNum() const { return m_sucNum; }
    /// Records why an item failed, replacing an earlier reason. A single operation shows that of its lowest item.
    void setResult(LogResult reason, unsigned item = 0) { m_results[item] = reason; }

    /// The main description followed by the summary.
    std::wstring getAuditDes() const;
    /// The summary alone: the probable cause of a single operation's failure, or the counts of a list.
    std::wstring getSuccessInfo() const;

    /// The reason to record for a refused login or, with `unlocking`, a refused unlocking of `user`'s terminal.
    static LogResult handleLoginFailure(const SM_LOGIN_FAILURE& failure, bool unlocking, const UserName& user);

private:
    bool m_single = true;
    std::size_t m_totalNum = 0;
    std::size_t m_sucNum = 0;
    AuditResult m_successFlag = AuditResult::Success;
    std::wstring m_mainDes;
    std::map<unsigned, LogResult> m_results;
};

} // namespace Nerbsm
