#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sql/NerbDBConnPool.h"
#include "platform/sql/SAException.h"

/// Makes one statement of a pool fail, on whichever thread runs it. One at a time; disarmed when it ends.
///
///     const SqlFault fault(pool, SqlFault::nth(3));
///     const SqlFault fault(pool, SqlFault::containing("tbl_SMUser"), SAException::kDeadlock);
class SqlFault {
public:
    using Trigger = std::function<bool(std::string_view sql)>;

    /// Counted from 1; the begin and the commit of an outermost transaction, and a savepoint, count as statements.
    static Trigger nth(int position)
    {
        return [left = std::make_shared<std::atomic<int>>(position)](std::string_view) { return --*left == 0; };
    }

    static Trigger containing(std::string text)
    {
        return [text = std::move(text)](std::string_view sql) { return sql.find(text) != std::string_view::npos; };
    }

    static Trigger commit()
    {
        return [](std::string_view sql) { return sql == "commit"; };
    }

    /// The begin of an outermost transaction, as when the database's write lock could not be had.
    static Trigger begin()
    {
        return [](std::string_view sql) { return sql == "begin"; };
    }

    SqlFault(NerbDBConnPool* pool, Trigger trigger, int nativeCode = SAException::kNone) : m_pool(pool)
    {
        pool->setStatementHook([trigger = std::move(trigger), fired = m_fired, nativeCode](std::string_view sql) {
            if (trigger(sql) && !fired->exchange(true)) {
                throw SAException(SA_DBMS_API_Error, nativeCode, SAException::kNone, "injected failure");
            }
        });
    }

    ~SqlFault() { m_pool->setStatementHook({}); }
    SqlFault(const SqlFault&) = delete;
    SqlFault& operator=(const SqlFault&) = delete;

    bool fired() const { return *m_fired; }

private:
    NerbDBConnPool* m_pool;
    std::shared_ptr<std::atomic<bool>> m_fired = std::make_shared<std::atomic<bool>>(false);
};
