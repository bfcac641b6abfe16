#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/Value.h"

namespace Nerb::Sql {

class Rows;

/// One row of a result, valid while its `Rows` lives. Columns count from 0; NULL reads as 0 or as empty.
class Row {
public:
    std::int64_t int64(std::size_t column) const;
    std::int32_t int32(std::size_t column) const { return static_cast<std::int32_t>(int64(column)); }
    std::string string(std::size_t column) const;
    std::wstring wstring(std::size_t column) const;
    Bytes bytes(std::size_t column) const;
    bool isNull(std::size_t column) const;

    /// Reads a column as any integer, bool, enum, `std::string`, `std::wstring` or `Bytes`.
    template <class T>
    T get(std::size_t column) const
    {
        if constexpr (Number<T>) {
            return static_cast<T>(int64(column));
        } else if constexpr (std::same_as<T, std::wstring>) {
            return wstring(column);
        } else if constexpr (std::same_as<T, Bytes>) {
            return bytes(column);
        } else {
            return string(column);
        }
    }

    /// Reads the leading columns into the given variables: `row.into(user.id, user.name)`.
    template <class... T>
    void into(T&... targets) const
    {
        std::size_t column = 0;
        ((targets = get<T>(column++)), ...);
    }

private:
    friend class Rows;
    Row(const Rows& rows, std::size_t index) : m_rows(&rows), m_index(index) {}

    const Rows* m_rows;
    std::size_t m_index;
};

/// The whole result of a query. It no longer needs its connection, so other statements may run while it is read.
class Rows {
public:
    struct Iterator {
        const Rows* rows;
        std::size_t index;

        Row operator*() const { return (*rows)[index]; }
        void operator++() { ++index; }
        bool operator==(const Iterator&) const = default;
    };

    std::size_t size() const { return m_columns == 0 ? 0 : m_cells.size() / m_columns; }
    bool empty() const { return m_cells.empty(); }
    std::size_t columnCount() const { return m_columns; }
    Row operator[](std::size_t index) const { return {*this, index}; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    /// A driver sets the width and then appends the cells, row by row.
    void setColumnCount(std::size_t columns) { m_columns = columns; }
    void appendNull();
    void appendNumber(std::int64_t number);
    void appendText(std::string_view text);

private:
    friend class Row;

    struct Cell {
        enum class Kind : std::uint8_t { Null, Number, Text };

        std::int64_t value; ///< the number, or the offset of the text in `m_texts`
        std::uint32_t length;
        Kind kind;
    };

    const Cell& cell(std::size_t row, std::size_t column) const;
    std::string_view text(const Cell& cell) const;

    std::size_t m_columns = 0;
    std::vector<Cell> m_cells;
    std::string m_texts;
};

} // namespace Nerb::Sql
