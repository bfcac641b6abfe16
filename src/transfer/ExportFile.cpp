#include "transfer/ExportFile.h"

#include <cstdlib>

#include "platform/config/SysConfigure.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "runtime/Text.h"

namespace Nerbsm::ExportFile {
namespace {

constexpr std::string_view kNamePrefix = "smExportInfo_";

/// Shows `visit` each key of a user's record with its member, in the order of the file.
template <class SomeUser, class Visit>
void forEachField(SomeUser& user, Visit visit)
{
    auto& info = user.info;
    visit("UserName", info.userName);
    visit("UserFullName", info.fullName);
    visit("nerb_description", info.description);
    visit("nerb_usertype", info.userType);
    visit("nerb_loginduration", info.loginDuration);
    visit("nerb_accountvalidity", info.accountValidity);
    visit("nerb_pwdvaliddays", info.pwdValidDays);
    visit("nerb_passwordexpirydate", info.passwordChangeDay);
    visit("nerb_password", info.password);
    visit("nerb_passwordstatus", info.passwordStatus);
    visit("nerb_accountinvaliddate", info.accountInvalidDate);
    visit("nerb_ignoreloginduration", info.igFlag);
    visit("nerb_latestlogindate", info.latestLoginDate);
    visit("nerb_minvaliddays", info.minValidDays);
    visit("nerb_lastloginterminal", info.lastLoginTerminal);
    visit("nerb_lastlogoutdate", info.lastLogoutDate);
    visit("nerb_usinguserinactivepolicy", info.usingUserInactivePolicy);
    visit("nerb_userunactivepolicy", info.noLoginPolicy);
    visit("nerb_usernologindays", info.loginMaxInterval);
    visit("nerb_maxloginnum", info.maxLoginNum);
    visit("nerb_userinactivetime", info.userInactiveTime);
    visit("modifyTime", info.lastPwdChangeTime);
    visit("nerb_password1", user.ldapPassword);
}

template <class T>
std::string toText(const T& value)
{
    if constexpr (std::integral<T>) {
        return std::to_string(value);
    } else if constexpr (std::same_as<T, std::wstring>) {
        return narrow(value);
    } else if constexpr (std::same_as<T, IdlBinary>) {
        return NerbAESCipher::convertVct2String({value.begin(), value.end()});
    } else if constexpr (std::same_as<T, LoginDurationRec>) {
        return formatLoginDuration(value);
    } else {
        return value;
    }
}

template <class T>
void fromText(const std::string& text, T& value)
{
    if constexpr (std::integral<T>) {
        value = static_cast<T>(toInt(text));
    } else if constexpr (std::same_as<T, std::wstring>) {
        value = widen(text);
    } else if constexpr (std::same_as<T, IdlBinary>) {
        const auto bytes = NerbAESCipher::convertString2Vct(text);
        value.assign(bytes.begin(), bytes.end());
    } else if constexpr (std::same_as<T, LoginDurationRec>) {
        convLoginDuration(text, value);
    } else {
        value = text;
    }
}

bool wantsUtf8()
{
    const char* local = std::getenv("FILECONTENT_LOCAL_CHARSET");
    return local == nullptr || *local == '\0' || std::string_view(local) == "0";
}

std::string createFileName(bool utf8)
{
    std::string name(kNamePrefix);
    appendLocalTimeString(Clock::now(), "%04ld%02ld%02ld%02ld%02ld%02ld", name);
    return name + (utf8 ? "(UTF-8)" : "") + ".xml";
}

std::string pathOf(const Section& section)
{
    return std::string(kRoot) + section.name + "/";
}

} // namespace

std::string Record::text(const std::string& key) const
{
    const auto value = m_values.find(key);
    return value == m_values.end() ? "" : value->second;
}

std::wstring Record::wideText(const std::string& key) const
{
    return widen(text(key));
}

std::int32_t Record::number(const std::string& key) const
{
    return toInt(text(key));
}

ConfigAdapter::Params toParams(const User& user)
{
    ConfigAdapter::Params params;
    forEachField(user, [&](const char* key, const auto& value) { params.emplace_back(key, toText(value)); });
    return params;
}

User toUser(const Record& record)
{
    User user;
    forEachField(user, [&](const char* key, auto& value) { fromText(record.text(key), value); });
    user.info.lastLogoutDate = 0;
    return user;
}

std::optional<std::filesystem::path> create(const std::filesystem::path& folder)
{
    const bool utf8 = wantsUtf8();
    const auto file = folder / createFileName(utf8);
    const std::string encoding = utf8 ? "utf-8" : NerbGlobalUtils::NerbGetLocalCharset();
    if (!Nerb::replaceFile(file, "<?xml version=\"1.0\" encoding=\"" + encoding +
                                     "\"?>\n"
                                     "<exportdata name=\"export\">\n"
                                     "</exportdata>\n")) {
        SM_TRACE(Failure, "TransferManager::createExportFile>>cannot write %s", file);
        return std::nullopt;
    }
    return file;
}

bool isExportName(std::string_view name)
{
    return name.starts_with(kNamePrefix) && name.find(".xml") != std::string_view::npos;
}

bool open(const std::filesystem::path& file, ConfigAdapter& xml)
{
    const auto bytes = Nerb::readFile(file, Nerb::Links::Refuse);
    return bytes && xml.parse(file, *bytes) == ConfigAdapter::kDone;
}

bool openSection(const std::filesystem::path& file, const char* name, ConfigAdapter& xml, const char* caller)
{
    if (!open(file, xml)) {
        SM_TRACE(Failure, "%s>>open xmlfile failed.", caller);
        return false;
    }
    if (xml.setSysParamGroup(kRoot, name, name) != ConfigAdapter::kDone) {
        SM_TRACE(Failure, "%s>>cannot add the group %s", caller, name);
        return false;
    }
    return true;
}

bool flush(ConfigAdapter& xml, const char* caller)
{
    if (xml.flush() != ConfigAdapter::kDone) {
        SM_TRACE(Failure, "%s>>configAdapter flush failed!", caller);
        return false;
    }
    return true;
}

bool write(const std::filesystem::path& file, const Section& section, const std::vector<ConfigAdapter::Entry>& entries,
           const char* caller)
{
    ConfigAdapter xml;
    if (!openSection(file, section.name, xml, caller)) {
        return false;
    }
    for (const auto& [name, params] : entries) {
        if (xml.addSysGroupParamList(pathOf(section), section.tag, name, params) != ConfigAdapter::kDone) {
            SM_TRACE(Failure, "%s>>cannot add the entry %s", caller, name);
            return false;
        }
    }
    return flush(xml, caller);
}

std::optional<std::vector<Record>> read(const std::filesystem::path& file, const Section& section)
{
    ConfigAdapter xml;
    if (!open(file, xml)) {
        SM_TRACE(Failure, "TransferManager::getImportInfo>>configAdapter init file failed, filepath = %s", file);
        return std::nullopt;
    }
    std::vector<ConfigAdapter::Entry> entries;
    if (xml.getSysGroupParamLists(pathOf(section), entries) != ConfigAdapter::kDone) {
        SM_TRACE(Failure, "TransferManager::getImportInfo>>cannot read %s", pathOf(section));
        return std::nullopt;
    }
    std::vector<Record> records;
    for (const ConfigAdapter::Entry& entry : entries) {
        records.emplace_back(entry.params);
    }
    return records;
}

} // namespace Nerbsm::ExportFile
