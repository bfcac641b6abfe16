/*
 * Collects records in memory as formatted text, split into parts of limited length, and writes
 * each part to a numbered file at the end. `startDocument` must come before `writeRecord`, which
 * appends to the last part, and nothing reaches the disk before `endDocument`.
 */
#include "platform/csv/MultiFormatFile.h"

#include "platform/os/Files.h"

namespace {

class CsvFile : public FormatFile {
public:
    std::string format(const Row& row) const override
    {
        std::string line;
        for (const std::string& cell : row) {
            line += &cell == &row.front() ? "\"" : ",\"";
            for (const char character : cell) {
                // A quote inside a cell is doubled, so the cell say "hi" is written as "say
                // ""hi""".
                line.append(character == '"' ? 2 : 1, character);
            }
            line += '"';
        }
        return line + "\r\n";
    }
};

} // namespace

std::unique_ptr<FormatFile> FormatFileFactory::getFormatFile(std::string_view format)
{
    return format == "csv" ? std::make_unique<CsvFile>() : nullptr;
}

bool MultiFormatFile::startDocument(const std::filesystem::path& document)
{
    m_document = document;
    m_parts = {m_titles};
    m_rows = 0;
    std::error_code ignored;
    return std::filesystem::is_directory(document.parent_path(), ignored);
}

void MultiFormatFile::writeRecord(const Row& row)
{
    // True when all parts so far are full. With 2 rows per part, the third row finds 2 == 1 * 2
    // and opens part two; the fifth finds 4 == 2 * 2.
    if (m_rows++ == m_parts.size() * m_rowsPerPart) {
        m_parts.push_back(m_titles);
    }
    m_parts.back() += m_format->format(row);
}

bool MultiFormatFile::endDocument(std::vector<std::string>& files)
{
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        const std::filesystem::path file = partOf(m_document, i + 1);
        // After a failure, the parts already written stay on disk and in `files`.
        if (!Nerb::replaceFile(file, m_parts[i])) {
            return false;
        }
        files.push_back(file.filename());
    }
    return true;
}

std::filesystem::path MultiFormatFile::partOf(const std::filesystem::path& document, std::size_t part)
{
    // Part 1 of "report.csv" becomes "report-1.csv" in the same directory.
    return document.parent_path() /
           (document.stem().string() + '-' + std::to_string(part) + document.extension().string());
}
