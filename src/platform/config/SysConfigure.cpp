/*
 * Looks up settings of this server and keeps no state of its own, so each call asks the parser or
 * the setting rules again. Server values go through `serverValue`, and the character set found
 * there steers the conversion of text.
 */
#include "platform/config/SysConfigure.h"

#include "platform/config/ParsedFiles.h"
#include "platform/config/SettingRules.h"
#include "platform/os/Charset.h"
#include "platform/os/Root.h"

std::filesystem::path SysConfigure::file()
{
    return Nerb::rootPath() / "etc/conf/system.xml";
}

int SysConfigure::getDBServerInfoByDBName(const std::string& name, std::map<std::string, std::string>& entry)
{
    ConfigAdapter::Params params;
    const int result = Nerb::readParsed(
        file(), [&](ConfigAdapter& xml) { return xml.getAllSysParam("/system/databases/" + name, params); });
    // `entry` is replaced as a whole on success; after a failure it still holds what the caller
    // put in.
    if (result == ConfigAdapter::kDone) {
        entry = {params.begin(), params.end()};
    }
    return result;
}

std::string SysConfigure::getPrimaryFloatIP()
{
    return serverValue("floatIP");
}

std::string SysConfigure::serverValue(const std::string& key, const std::string& fallback)
{
    std::string value;
    Nerb::readParsed(file(), "/system/server", key, value);
    return value.empty() ? fallback : value;
}

bool NerbCommonUtils::isLimit()
{
    // Only a value of exactly "YES" restricts; an empty one does not.
    return Nerb::settingValue(Nerb::settingRule("/system/server/restricted")) == "YES";
}

std::string NerbGlobalUtils::NerbGetLocalCharset()
{
    return SysConfigure::serverValue("localCharset", "UTF-8");
}

std::string NerbGlobalUtils::UTF8TOLOC(std::string_view text)
{
    return Nerb::convertCharset(text, "UTF-8", NerbGetLocalCharset()).value_or(std::string(text));
}
