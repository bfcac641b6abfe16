// The transfer of the login switches, the authentication files and the LDAP certificates.

#include <algorithm>
#include <array>

#include "platform/config/SysConfigure.h"
#include "platform/log/Trace.h"
#include "platform/os/Root.h"
#include "runtime/Text.h"
#include "runtime/settings/ConfFile.h"
#include "transfer/TransferFolder.h"
#include "transfer/TransferManager.h"

namespace Nerbsm {
namespace {

namespace fs = std::filesystem;
using Nerb::Links;
using TransferFolder::copyFile;

constexpr char kServiceGroup[] = "sm/common/";
constexpr char kSwitchGroup[] = "export/AAAConfInfo/";
constexpr char kCertificateGroup[] = "export/LdapCertificateInfo/";

constexpr char kAuthFile[] = "auth.cfg";
constexpr char kLdapFile[] = "ldapAuth.cfg";
constexpr char kRadiusFile[] = "radiusAuth.cfg";

constexpr std::array kSwitches{"LoginMode", "BindUserGroupMode", "SupportUserManager", "sycnRemoteUserGroup",
                               "SupportSSO"};
constexpr std::array kAuthenticationFiles{kAuthFile, kLdapFile, "ldapSchema.cfg", "radiusAttr.cfg", kRadiusFile};
constexpr std::array kOtherSecurityFiles{"keys", "rsa.pem", "blacklist.conf", "pwddic", "hackerdic"};
constexpr std::array kCertificateKeys{"CACertFile", "CertFile", "KeyFile"};

constexpr std::string_view kBindByCertificate = "2"; ///< as "LDAPBindType"
constexpr std::string_view kRadius = "1";            ///< as "AuthType"

bool isAmong(const std::string& name, const auto& names)
{
    return std::ranges::find(names, name) != names.end();
}

fs::path serviceSettingsFile()
{
    return Nerb::rootPath() / "etc/conf/NERB_smsvc.xml";
}

fs::path inSecurityFolder(const std::string& name)
{
    return Nerb::rootPath() / "etc/security" / name;
}

/// Copies the switches that the source has, and writes the destination back.
bool copy3AConfInfo(ConfigAdapter& source, const char* sourceGroup, ConfigAdapter& destination,
                    const char* destinationGroup)
{
    for (const char* name : kSwitches) {
        std::string value;
        if (source.getSysParam(sourceGroup, name, value) == ConfigAdapter::kDone &&
            destination.setSysParam(destinationGroup, name, value) != ConfigAdapter::kDone) {
            SM_TRACE(Failure, "TransferManager::copy3AConfInfo>>cannot set %s", name);
            return false;
        }
    }
    return ExportFile::flush(destination, "TransferManager::copy3AConfInfo");
}

bool openServiceSettings(ConfigAdapter& settings)
{
    const bool opened = settings.init(serviceSettingsFile()) == ConfigAdapter::kDone;
    if (!opened) {
        SM_TRACE(Failure, "TransferManager::copy3AConfInfo>>cannot read %s", serviceSettingsFile());
    }
    return opened;
}

bool openImportFile(const fs::path& file, ConfigAdapter& xml, const char* caller)
{
    const bool opened = ExportFile::open(file, xml);
    if (!opened) {
        SM_TRACE(Failure, "%s>>cannot read %s", caller, file);
    }
    return opened;
}

/// A bare file name that can be one line's value, and that is not one of the installation's own.
bool isCertificateName(const std::string& name)
{
    const auto isForbidden = [](unsigned char character) {
        return std::iscntrl(character) || character == '/' || character == '\\';
    };
    return !name.empty() && name != "." && name != ".." && name == trimmed(name) &&
           std::ranges::none_of(name, isForbidden) && !isAmong(name, kAuthenticationFiles) &&
           !isAmong(name, kOtherSecurityFiles);
}

/// Gives every line of that key the value, and trims all lines. After a failure the file is as it was.
bool modifyCfgFile(const fs::path& file, std::string_view key, const std::string& value)
{
    const auto content = Nerb::readFile(file);
    if (!content) {
        return false;
    }
    std::string rewritten;
    for (const std::string& rawLine : splitByChar(*content, '\n')) {
        const std::string_view line = trimmed(rawLine);
        const auto equals = line.find('=');
        if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == key) {
            rewritten.append(key).append("=").append(value);
        } else {
            rewritten.append(line);
        }
        rewritten += '\n';
    }
    if (!Nerb::replaceFile(file, rewritten)) {
        SM_TRACE(Failure, "TransferManager::modifyCfgFile>>cannot write %s", file);
        return false;
    }
    return true;
}

bool configRadiusCfg()
{
    ConfFile::Entries entries;
    const auto load = [&](const char* name) {
        const bool loaded = ConfFile::loadFile(inSecurityFolder(name), '=', entries);
        if (!loaded) {
            SM_TRACE(Failure, "configRadiusCfg loadFile error %s\n", inSecurityFolder(name));
        }
        return loaded;
    };
    if (!load(kAuthFile)) {
        return false;
    }
    if (entries["AuthType"] != kRadius) {
        return true;
    }
    if (!load(kRadiusFile)) {
        return false;
    }
    if (entries.contains("NASIP")) {
        const std::string address = SysConfigure::getPrimaryFloatIP();
        SM_TRACE(Progress, "configRadiusCfg floatip=%s", address);
        modifyCfgFile(inSecurityFolder(kRadiusFile), "NASIP", address);
    }
    return true;
}

} // namespace

bool TransferManager::export3AConfInfo() const
{
    ConfigAdapter settings;
    ConfigAdapter xml;
    return openServiceSettings(settings) &&
           ExportFile::openSection(getExportFilePath(), "AAAConfInfo", xml, "TransferManager::copy3AConfInfo") &&
           copy3AConfInfo(settings, kServiceGroup, xml, kSwitchGroup);
}

bool TransferManager::export3AConfFile() const
{
    // Only the folder that `createExportFile` has made is known to be private.
    const fs::path folder = getExportFilePath().parent_path();
    const auto copy = [&](const char* name) { return copyFile(inSecurityFolder(name), folder / name, Links::Follow); };
    if (folder.empty() || !std::ranges::all_of(kAuthenticationFiles, copy)) {
        return false;
    }
    exportLdapCertificate();
    return true;
}

bool TransferManager::exportLdapCertificate() const
{
    constexpr const char* kCaller = "TransferManager::exportLdapCertificate";
    ConfFile::Entries ldap;
    if (!ConfFile::loadFile(inSecurityFolder(kLdapFile), '=', ldap)) {
        SM_TRACE(Failure, "TransferManager::exportLdapCertificate loadFile error %s\n", inSecurityFolder(kLdapFile));
    }
    if (ldap["LDAPBindType"] != kBindByCertificate) {
        return true;
    }
    const fs::path file = getExportFilePath();
    ConfigAdapter xml;
    if (!ExportFile::openSection(file, "LdapCertificateInfo", xml, kCaller)) {
        return false;
    }
    for (const char* key : kCertificateKeys) {
        if (const auto entry = ldap.find(key); entry != ldap.end()) {
            const std::string& path = entry->second;
            const std::string name = path.substr(path.find_last_of("/\\") + 1);
            // An import may have written these paths: they must not carry the installation's keys off.
            if (isCertificateName(name)) {
                copyFile(inSecurityFolder(path), file.parent_path() / name, Links::Follow);
            }
            xml.insertSysParam(kCertificateGroup, key, name);
        }
    }
    return ExportFile::flush(xml, kCaller);
}

bool TransferManager::import3AConfInfo()
{
    ConfigAdapter xml;
    ConfigAdapter settings;
    if (!openImportFile(getImportFilePath(), xml, "TransferManager::copy3AConfInfo") ||
        !openServiceSettings(settings) || !copy3AConfInfo(xml, kSwitchGroup, settings, kServiceGroup)) {
        noteError("\nFailed to import 3A configuration.");
        return false;
    }
    constexpr const char* kCaller = "TransferManager::import3AConfInfo";
    return runTool({Nerb::Tool::kSettingsImport, Nerb::Tool::kImport, serviceSettingsFile()}, kCaller) &&
           runTool({Nerb::Tool::kServiceAdmin, Nerb::Tool::kReload}, kCaller);
}

bool TransferManager::import3AConfFile()
{
    const fs::path folder = environment().directory;
    const auto names = TransferFolder::getImportFileNames(folder, false);
    const auto copy = [&](const std::string& name) {
        return !isAmong(name, kAuthenticationFiles) || copyFile(folder / name, inSecurityFolder(name), Links::Refuse);
    };
    if (!names || !std::ranges::all_of(*names, copy)) {
        noteError("\nFailed to import 3A certification.");
        return false;
    }
    configLdapCertificate();
    configRadiusCfg();
    return runTool({Nerb::Tool::kAuthConfig, Nerb::Tool::kReload}, "TransferManager::import3AConfFile");
}

bool TransferManager::configLdapCertificate() const
{
    const fs::path file = getImportFilePath();
    ConfigAdapter xml;
    if (!openImportFile(file, xml, "configLdapCertificate")) {
        return false;
    }
    for (const char* key : kCertificateKeys) {
        std::string name;
        if (xml.getSysParam(kCertificateGroup, key, name) == ConfigAdapter::kDone && isCertificateName(name)) {
            copyFile(file.parent_path() / name, inSecurityFolder(name), Links::Refuse);
            modifyCfgFile(inSecurityFolder(kLdapFile), key, inSecurityFolder(name));
        }
    }
    const std::string address = SysConfigure::getPrimaryFloatIP();
    SM_TRACE(Progress, "configLdapCertificate>>float ip=%s", address);
    modifyCfgFile(inSecurityFolder(kLdapFile), "TerminalAddress", address);
    return true;
}

bool TransferManager::runTool(const Nerb::ToolRunner::Command& command, const char* caller)
{
    if (Nerb::ToolRunner::run(command) == Nerb::ToolRunner::kDone) {
        return true;
    }
    const std::string line = joinStrings(command, ' ');
    SM_TRACE(Failure, "%s fail. cmd is: %s", caller, line);
    noteError("\nFailed to execute \"" + line + "\".");
    return false;
}

} // namespace Nerbsm
