// The folder of the detailed audit's CSV files.

#include <algorithm>
#include <filesystem>

#include "framework/audit/RecordAuthDetail.h"
#include "platform/config/NerbMsg.h"
#include "platform/config/SysConfigure.h"
#include "platform/csv/MultiFormatFile.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRowsPerFile = 5000;
constexpr std::uint64_t kMegabyte = 1 << 20;
constexpr auto kFolderMode = static_cast<fs::perms>(0750);
constexpr auto kFileMode = static_cast<fs::perms>(0640);

struct DetailFileInfo {
    fs::path path;
    fs::file_time_type modified;
    std::uint64_t size = 0;
};

const fs::path& folder()
{
    return SMGlobalInfo::getSeclogDetailFolder();
}

/// The name without what could lead out of the folder or upset a listing.
std::string cleaned(std::string name)
{
    std::ranges::replace_if(
        name, [](unsigned char character) { return character == '/' || character == '\\' || character < ' '; }, '_');
    for (std::size_t dots = 0; (dots = name.find("..", dots)) != std::string::npos;) {
        name.replace(dots, 2, "__");
    }
    return name;
}

fs::path firstFileOf(const std::string& name)
{
    return MultiFormatFile::partOf(folder() / name, 1);
}

/// Chinese installations open the files in their local character set.
void convertRow(RecordAuthDetail::Row& row)
{
    if (NerbMsg::getLanguage() == "zh_CN") {
        for (std::string& cell : row) {
            cell = NerbGlobalUtils::UTF8TOLOC(cell);
        }
    }
}

/// Adds the regular files at and below `place` to `files`, and answers their size. Links are not followed.
std::uint64_t checkSpaceOccupied(const fs::path& place, std::vector<DetailFileInfo>& files)
{
    SM_TRACE(Progress, "RecordAuthDetail::start checkSpaceOccupied.");
    std::error_code error;
    const std::vector<fs::directory_entry> entries(fs::directory_iterator(place, error), {});
    SM_TRACE(Progress, "RecordAuthDetail::checkSpaceOccupied>>listFile.size(): %d", entries.size());

    std::uint64_t used = 0;
    for (const fs::directory_entry& entry : entries) {
        SM_TRACE(Progress, "RecordAuthDetail::checkSpaceOccupied>>strFileName :%s", entry.path());
        const fs::file_status status = entry.symlink_status(error);
        if (fs::is_directory(status)) {
            SM_TRACE(Failure, "RecordAuthDetail::checkSpaceOccupied Directory Found %s", entry.path());
            used += checkSpaceOccupied(entry.path(), files);
        } else if (const std::uint64_t size = entry.file_size(error); !error && fs::is_regular_file(status)) {
            files.push_back({entry.path(), entry.last_write_time(error), size});
            used += size;
        }
    }
    return used;
}

void deleteFile(const fs::path& file)
{
    SM_TRACE(Progress, "RecordAuthDetail::deleteFile>> delete file %s", file);
    std::error_code ignored;
    fs::remove(file, ignored);
}

void freeSpace(std::vector<DetailFileInfo>& files, std::uint64_t used, std::uint64_t limit)
{
    std::ranges::stable_sort(files, {}, &DetailFileInfo::modified);
    const std::uint64_t target = used - limit + limit / 5;
    std::uint64_t freed = 0;
    for (auto file = files.begin(); file != files.end() && freed < target; ++file) {
        deleteFile(file->path);
        freed += file->size;
    }
}

} // namespace

std::wstring RecordAuthDetail::getDetailFolder()
{
    return widen((folder() / "").string());
}

std::string RecordAuthDetail::makeFileName(std::string base)
{
    base = cleaned(std::move(base));
    std::error_code ignored;
    std::string name = base + ".csv";
    if (!fs::exists(firstFileOf(name), ignored)) {
        SM_TRACE(Progress, "File Doesnot Exist No Index reqd %s", firstFileOf(name));
    }
    for (int index = 1; fs::exists(firstFileOf(name), ignored); ++index) {
        name = base + '_' + std::to_string(index) + ".csv";
    }
    return name;
}

std::optional<std::vector<std::string>> RecordAuthDetail::createFile(const std::string& name, Row titles, Row row)
{
    SM_TRACE(Progress, "RecordAuthDetail::createFile>>:::%s", name);
    std::error_code error;
    if (fs::create_directories(folder(), error)) {
        fs::permissions(folder(), kFolderMode, error);
    }
    convertRow(titles);
    convertRow(row);

    MultiFormatFile writer(FormatFileFactory::getFormatFile("csv"), kRowsPerFile);
    writer.writeColumnTitle(titles);
    if (!writer.startDocument(folder() / name)) {
        SM_TRACE(Progress, "RecordAuthDetail::createFile>>write file %s fail", folder() / name);
        return std::nullopt;
    }
    writer.writeRecord(row);
    std::vector<std::string> files;
    if (!writer.endDocument(files)) {
        SM_TRACE(Failure, "RecordAuthDetail::createFile>>NerbUtil fail.");
        return std::nullopt;
    }
    for (const std::string& file : files) {
        SM_TRACE(Progress, "RecordAuthDetail::createFile>>file %s.", file);
        fs::permissions(folder() / file, kFileMode, error);
        if (error) {
            SM_TRACE(Failure, "RecordAuthDetail::createFile>>c_h_m_o_d fail.");
        }
    }
    return files;
}

void RecordAuthDetail::start()
{
    SM_TRACE(Progress, "RecordAuthDetail::start clearLogFile.");
    std::vector<DetailFileInfo> files;
    const std::uint64_t used = checkSpaceOccupied(folder(), files);
    const std::uint64_t limit = SMGlobalInfo::getRecordMaxCapacity() * kMegabyte;
    if (used > limit) {
        SM_TRACE(Progress,
                 "RecordAuthDetail::clearLogFile.The size exceeds RecordMaxCapacity,cureent size %ld, Max size :%ld",
                 used, limit);
        freeSpace(files, used, limit);
    }
}

} // namespace Nerbsm
