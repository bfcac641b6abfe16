#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace Nerbsm {

/// Reads the settings service and the localised texts. It keeps no state, and logs what it cannot read.
class SMXMLParser {
public:
    /// A setting under "/nerb/security/common/"; empty when absent.
    static std::string GetCommonPara(const std::string& key);

    /// A setting of the detailed audit; empty when absent.
    static std::string getRecordAuthDetail(const std::string& key);

    /// A setting, or a group of them, by its whole path.
    static std::optional<std::string> getXMLParam(const std::string& path);
    static std::map<std::string, std::string> getXMLParams(const std::string& group);

    /// A text of sm.xml in the platform's language.
    static std::optional<std::wstring> sgetMsg(const std::string& group, const std::string& key);

    /// The localised name of an operation; empty when there is none.
    static std::wstring getOperationRes(const std::wstring& operation);

    /// A file of the locale folder of the platform's language.
    static std::filesystem::path localeFile(const std::string& name);

    /// Tells the operator that the locale file `file` cannot be read, naming what to mend: the platform folder or the
    /// language's folder when it lacks, else the file and `fault`, or why it cannot be read when `fault` is empty.
    static void warnUnreadable(const std::filesystem::path& file, const std::string& fault = {});

    // These leave `text` as it is when the file has none.
    static void getManageRightView(std::wstring& text);
    static void getSecurityLogLevel(std::wstring& text);
    static void getSecurityAdminGroupName(std::wstring& text);
    static void getLogTargetObj(std::wstring& text);

    /// The localised wording of the audit codes, by their decimal numbers.
    static std::map<std::string, std::string> getLogResultDetails();

    /// "Administrators" when sm.xml names none.
    static std::string getSuperUserGroupName();
};

} // namespace Nerbsm
