/*
 * Fetches raw settings from the shared Setting instance, and localised texts from XML files in the
 * folder of the platform's language. The setting getters trace a failure with its code and apply
 * no rules to what they read; that is left to the caller. The text getters build their path with
 * localeFile and open the file anew on each call. When it cannot be opened they pass it to
 * warnUnreadable, which tells the operator what is wrong. The caller then gets a fallback, such as
 * an untouched argument, an empty result or a built-in name.
 */
#include "runtime/settings/SMXMLParser.h"

#include <fmt/format.h>

#include "platform/config/NerbMsg.h"
#include "platform/config/Setting.h"
#include "platform/config/SysConfigure.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/log/Trace.h"
#include "platform/os/Files.h"
#include "platform/os/Root.h"
#include "platform/os/Utf8.h"

namespace Nerbsm {
namespace {

// Relative to the root on purpose: with a leading slash, the path operator in localeFile would
// discard the root before it.
constexpr char kLocales[] = "platform/conf/security/locale";
constexpr char kTexts[] = "sm.xml";
constexpr char kInternalTexts[] = "smInternalRes.xml";

// Returns nothing, so a caller learns of a failure only by finding its text unchanged. A file that
// cannot be opened reaches the operator as a warning, while a missing key is only traced.
void getMsg(const char* file, const std::string& group, const std::string& key, std::wstring& text)
{
    NerbMsg catalogue;
    if (catalogue.init(SMXMLParser::localeFile(file)) != 0) {
        SM_TRACE(Failure, "SMGlobalInfo::getMsg>>get viewinfo of %s init fail!", group);
        SMXMLParser::warnUnreadable(SMXMLParser::localeFile(file));
    } else if (catalogue.sgetMsg(group, key, text) != 0) {
        SM_TRACE(Failure, "SMGlobalInfo::getMsg>>get viewinfo of %s exception occur!", group);
    }
}

} // namespace

std::string SMXMLParser::GetCommonPara(const std::string& key)
{
    std::string value;
    if (const int code = Setting::instance()->getParamValue("/nerb/security/common/" + key, value)) {
        SM_TRACE(Failure, "SMXMLParser::GetCommonPara>>get GetCommonPara:%s failed! errcode : %d", key, code);
    }
    // A failed read and an empty setting look alike to the caller. Where the difference matters,
    // use getXMLParam, which returns nullopt on failure.
    return value;
}

std::string SMXMLParser::getRecordAuthDetail(const std::string& key)
{
    std::string value;
    if (const int code = Setting::instance()->getParamValue("/nerb/security/RecordAuthDetail/" + key, value)) {
        SM_TRACE(Failure, "SMXMLParser::getrecordAuthDetail>>get GetCommonPara:%s failed! errcode : %d", key, code);
    }
    return value;
}

std::optional<std::string> SMXMLParser::getXMLParam(const std::string& path)
{
    std::string value;
    if (const int code = Setting::instance()->getParamValue(path, value)) {
        SM_TRACE(Failure, "SMXMLParser::getXMLParam>>get XML Param:%s failed! errcode : %d", path, code);
        return std::nullopt;
    }
    return value;
}

std::map<std::string, std::string> SMXMLParser::getXMLParams(const std::string& group)
{
    std::map<std::string, std::string> values;
    if (const int code = Setting::instance()->getGroupParams(group, values)) {
        SM_TRACE(Failure, "SMXMLParser::getXMLParams>>get XML Params:%s failed! errcode : %d", group, code);
    }
    return values;
}

std::optional<std::wstring> SMXMLParser::sgetMsg(const std::string& group, const std::string& key)
{
    NerbMsg catalogue;
    if (catalogue.init(localeFile(kTexts)) != 0) {
        SM_TRACE(Failure, "SMGlobalInfo::sgetMsg>>initf %s fail!", group);
        warnUnreadable(localeFile(kTexts));
        return std::nullopt;
    }
    std::wstring text;
    // nullopt stands for a missing text as well as for an unreadable file; only the latter has
    // warned the operator by then.
    return catalogue.sgetMsg(group, key, text) == 0 ? std::optional(text) : std::nullopt;
}

std::wstring SMXMLParser::getOperationRes(const std::wstring& operation)
{
    std::wstring text;
    // The operation's name is itself the key, narrowed because the catalogue takes narrow keys.
    getMsg(kInternalTexts, "/SMInternal/operations/", narrow(operation), text);
    return text;
}

std::filesystem::path SMXMLParser::localeFile(const std::string& name)
{
    return Nerb::rootPath() / kLocales / NerbMsg::getLanguage() / name;
}

void SMXMLParser::warnUnreadable(const std::filesystem::path& file, const std::string& fault)
{
    namespace fs = std::filesystem;
    constexpr char kWithout[] = "the service goes on without its texts, so that names and audit details lack words";
    const fs::path platform = Nerb::rootPath() / "platform";
    const fs::path language = Nerb::rootPath() / kLocales / NerbMsg::getLanguage();
    std::string sentence;
    // Checks from the outside in and reports only the first thing found: the platform folder, then
    // the language's folder, then the file. A missing folder would make each file in it
    // unreadable, so naming the file would mislead.
    if (!fs::is_directory(platform)) {
        sentence = fmt::format("the folder {} does not exist; {}", platform.string(), kWithout);
    } else if (!fs::is_directory(language)) {
        sentence = fmt::format("the setting language in {} is \"{}\", and the folder {} does not exist; {}",
                               SysConfigure::file().string(), NerbMsg::getLanguage(), language.string(), kWithout);
    } else {
        std::string why = fault;
        // Parses the file again only if the caller gave no fault and the file can be read, which
        // leaves bad content as the likely reason. If no fault results, whyUnreadable supplies the
        // reason below.
        if (ConfigAdapter parsed; why.empty() && Nerb::readFile(file) && parsed.init(file) != ConfigAdapter::kDone) {
            why = parsed.fault();
        }
        sentence = fmt::format("cannot read {}: {}; {}", file.string(), why.empty() ? Nerb::whyUnreadable(file) : why,
                               kWithout);
    }
    Nerb::warnOperator(sentence);
}

void SMXMLParser::getManageRightView(std::wstring& text)
{
    getMsg(kTexts, "/SM/viewinfo", "MANAGED_RIGHT", text);
}

void SMXMLParser::getSecurityLogLevel(std::wstring& text)
{
    getMsg(kTexts, "/SM/category", "SecurityApplication", text);
}

void SMXMLParser::getSecurityAdminGroupName(std::wstring& text)
{
    getMsg(kTexts, "/SM/smAdminGroup", "name", text);
}

void SMXMLParser::getLogTargetObj(std::wstring& text)
{
    getMsg(kInternalTexts, "/SMInternal/data", "targetobject", text);
}

// The keys are compared as text with std::to_string of the code, so an entry has to be named "7",
// not "07", for PostInit to find it.
std::map<std::string, std::string> SMXMLParser::getLogResultDetails()
{
    constexpr char kGroup[] = "/SMInternal/details/";
    ConfigAdapter file;
    ConfigAdapter::Params details;
    if (file.init(localeFile(kInternalTexts)) != 0) {
        warnUnreadable(localeFile(kInternalTexts), file.fault());
    }
    if (file.getAllSysParam(kGroup, details) != 0) {
        SM_TRACE(Failure, "SMGlobalInfo::getMsg>>get viewinfo of %s init fail!", kGroup);
    }
    return {details.begin(), details.end()};
}

std::string SMXMLParser::getSuperUserGroupName()
{
    // Set before anything is read, so an unreadable file still yields a group name. The caller
    // widens it and stores it as the super group.
    std::string name = "Administrators";
    ConfigAdapter file;
    if (file.init(localeFile(kTexts)) != 0) {
        SM_TRACE(Failure, "SMXMLParser::getSuperUserGroupName>>init xml file %s fail!", localeFile(kTexts));
        warnUnreadable(localeFile(kTexts), file.fault());
    } else if (const int code = file.getSysParam("/SM/defaultgroup", "Administrators", name)) {
        SM_TRACE(Failure, "SMXMLParser::getSuperUserGroupName>>Read super group name fail: %d!", code);
    }
    return name;
}

} // namespace Nerbsm
