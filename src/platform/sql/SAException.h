#pragma once

#include <stdexcept>
#include <string>
#include <utility>

enum SAErrorClass_t {
    SA_Library_Error = 2, ///< raised on this side of the connection
    SA_DBMS_API_Error = 3 ///< reported by the database
};

/// Any failure of the SQL layer. Neither the text nor the statement shows a bound value.
class SAException : public std::runtime_error {
public:
    /// The native code of a conflict that is worth retrying (deadlock, serialization failure), and of nothing else.
    static constexpr int kDeadlock = 1205;
    /// A wait for a lock, a row's or the write lock, that lasted the lock time-out. Trying again would wait as long.
    static constexpr int kLockTimeout = 1222;
    /// The server did not answer in time, and the connection was dropped: its transaction is gone.
    static constexpr int kNoAnswer = 1223;
    /// A commit's reply did not come, and the server could not be asked in time whether it committed.
    static constexpr int kUnknownOutcome = 1224;
    /// A write found that another start has taken the service's claim on the database (`Sql::WriteFence`).
    static constexpr int kSuperseded = 1225;
    /// Stands for a native code or a position that the error does not have.
    static constexpr int kNone = -1;

    explicit SAException(const std::string& text) : SAException(SA_Library_Error, kNone, kNone, text) {}

    SAException(SAErrorClass_t errorClass, int nativeCode, int position, const std::string& text)
        : std::runtime_error(text), m_class(errorClass), m_nativeCode(nativeCode), m_position(position)
    {
    }

    SAErrorClass_t ErrClass() const { return m_class; }
    int ErrNativeCode() const { return m_nativeCode; }
    int ErrPos() const { return m_position; }
    std::string ErrText() const { return what(); }

    /// The statement that failed; empty when the failure is not that of a statement.
    const std::string& CommandText() const { return m_command; }
    void setCommandText(std::string sql) { m_command = std::move(sql); }

private:
    SAErrorClass_t m_class;
    int m_nativeCode;
    int m_position;
    std::string m_command;
};
