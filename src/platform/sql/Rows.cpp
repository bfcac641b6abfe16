/*
 * Keeps a query result as one flat vector of cells in row order, with the characters of its text
 * cells joined in one string. The append methods fill both, and a row is only a pointer and an
 * index. Conversion happens when a column is read.
 */
#include "platform/sql/Rows.h"

#include <charconv>

#include "platform/os/Utf8.h"
#include "platform/sql/SAException.h"

namespace Nerb::Sql {

std::int64_t Row::int64(std::size_t column) const
{
    const auto& cell = m_rows->cell(m_index, column);
    if (cell.kind != Rows::Cell::Kind::Text) {
        return cell.value;
    }
    // Parsing stops at the first character that is no digit: "12abc" gives 12. Text without a
    // leading number, or one too large, leaves 0.
    const auto text = m_rows->text(cell);
    std::int64_t number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

std::string Row::string(std::size_t column) const
{
    const auto& cell = m_rows->cell(m_index, column);
    return cell.kind == Rows::Cell::Kind::Number ? std::to_string(cell.value) : std::string(m_rows->text(cell));
}

std::wstring Row::wstring(std::size_t column) const
{
    return widen(string(column));
}

Bytes Row::bytes(std::size_t column) const
{
    const auto content = string(column);
    return {content.begin(), content.end()};
}

bool Row::isNull(std::size_t column) const
{
    return m_rows->cell(m_index, column).kind == Rows::Cell::Kind::Null;
}

void Rows::appendNull()
{
    m_cells.push_back({0, 0, Cell::Kind::Null});
}

void Rows::appendNumber(std::int64_t number)
{
    m_cells.push_back({number, 0, Cell::Kind::Number});
}

void Rows::appendText(std::string_view text)
{
    // The offset is taken before the text is added, so it marks where the text will start.
    m_cells.push_back(
        {static_cast<std::int64_t>(m_texts.size()), static_cast<std::uint32_t>(text.size()), Cell::Kind::Text});
    m_texts += text;
}

const Rows::Cell& Rows::cell(std::size_t row, std::size_t column) const
{
    if (row >= size() || column >= m_columns) {
        throw SAException("the result has no such row or column");
    }
    // With 3 columns, row 2 and column 1 is cell 7.
    return m_cells[row * m_columns + column];
}

std::string_view Rows::text(const Cell& cell) const
{
    return std::string_view(m_texts).substr(static_cast<std::size_t>(cell.value), cell.length);
}

} // namespace Nerb::Sql
