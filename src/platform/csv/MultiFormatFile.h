#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Spells the rows of a table in one file format.
class FormatFile {
public:
    using Row = std::vector<std::string>;

    virtual ~FormatFile() = default;
    /// With its line end.
    virtual std::string format(const Row& row) const = 0;
};

class FormatFileFactory {
public:
    /// "csv" is that of RFC 4180. Null for any other format.
    static std::unique_ptr<FormatFile> getFormatFile(std::string_view format);
};

/// Writes a table as a document of numbered parts: "x.csv" becomes "x-1.csv", "x-2.csv" and so on. Only their owner
/// may read the files. Calls answer false when they fail.
class MultiFormatFile {
public:
    using Row = FormatFile::Row;

    MultiFormatFile(std::unique_ptr<FormatFile> format, std::size_t rowsPerPart)
        : m_format(std::move(format)), m_rowsPerPart(rowsPerPart)
    {
    }

    /// They head every part. Give them before `startDocument`.
    void writeColumnTitle(const Row& titles) { m_titles = m_format->format(titles); }
    /// The document's folder must exist.
    [[nodiscard]] bool startDocument(const std::filesystem::path& document);
    void writeRecord(const Row& row);
    /// Writes the parts, and appends their names, without the folder, to `files`.
    [[nodiscard]] bool endDocument(std::vector<std::string>& files);

    /// The file that holds a part of a document. Parts count from 1.
    static std::filesystem::path partOf(const std::filesystem::path& document, std::size_t part);

private:
    std::unique_ptr<FormatFile> m_format;
    std::size_t m_rowsPerPart;
    std::string m_titles;
    std::filesystem::path m_document;
    std::vector<std::string> m_parts;
    std::size_t m_rows = 0;
};
