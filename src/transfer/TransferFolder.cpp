#include "transfer/TransferFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "platform/log/Trace.h"
#include "transfer/ExportFile.h"

namespace Nerbsm::TransferFolder {
namespace {

namespace fs = std::filesystem;

bool isSystemPath(const fs::path& path)
{
    const std::string_view text = path.native();
    const std::string_view belowRoot = text.substr(std::min(text.find_first_not_of('/'), text.size()));
    return belowRoot.empty() || std::ranges::any_of(std::array{"dev", "etc", "kernel"},
                                                    [&](const char* top) { return belowRoot.starts_with(top); });
}

bool removeDir(const fs::path& path)
{
    SM_TRACE(Progress, "TransferManager::removeDir, strPath is: %s", path);
    if (!checkDelPath(path)) {
        return false;
    }
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        SM_TRACE(Failure, "TransferManager::removeDir>>cannot remove %s: %s", path, error.message());
    }
    return !error;
}

} // namespace

bool checkDelPath(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) {
        return false;
    }
    // The last name is left as it is: a link there is removed, not followed.
    const fs::path resolved = fs::weakly_canonical(absolute.parent_path(), error) / absolute.filename();
    return !error && !isSystemPath(resolved.lexically_normal());
}

bool createExportDirectory(const fs::path& folder)
{
    std::error_code missing;
    if (fs::exists(fs::symlink_status(folder, missing)) && !removeDir(folder)) {
        return false;
    }
    if (::mkdir(folder.c_str(), S_IRWXU) != 0) {
        SM_TRACE(Failure, "TransferManager::creatExportDirectory>>acess failed.Directory = %s", folder);
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> getImportFileNames(const fs::path& folder, bool exportsOnly)
{
    try {
        if (!fs::is_directory(fs::symlink_status(folder))) {
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename();
            SM_TRACE(Progress, "TransferManager::getImportFileNames filename = %s", name);
            if (fs::is_regular_file(entry.symlink_status()) && (!exportsOnly || ExportFile::isExportName(name))) {
                names.push_back(name);
            }
        }
        std::ranges::sort(names);
        return names;
    } catch (const fs::filesystem_error& error) {
        SM_TRACE(Failure, "TransferManager::getImportFileNames>>%s", error.what());
        return std::nullopt;
    }
}

bool copyFile(const fs::path& source, const fs::path& destination, Nerb::Links links)
{
    if (source.empty() || destination.empty()) {
        SM_TRACE(Failure, "the srcFile = %s or dstFile = %s is empty", source, destination);
        return false;
    }
    const auto content = Nerb::readFile(source, links);
    if (!content || !Nerb::replaceFile(destination, *content)) {
        SM_TRACE(Failure, "TransferManager::copyFile>>cannot copy %s to %s", source, destination);
        return false;
    }
    return true;
}

} // namespace Nerbsm::TransferFolder
