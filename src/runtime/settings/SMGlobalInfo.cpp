#include "runtime/settings/SMGlobalInfo.h"

#include <list>
#include <mutex>

#include "platform/config/ConfigAdapter.h"
#include "platform/config/SysConfigure.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/log/Trace.h"
#include "platform/os/Root.h"
#include "platform/sql/Database.h"
#include "runtime/settings/LogResult.h"

namespace Nerbsm {

/// Every snapshot ever published, since readers may hold references into any of them. Reloads are rare.
struct SMGlobalInfo::Snapshots {
    const Values defaults{};
    std::mutex writing;
    std::list<Values> published;
};

SMGlobalInfo::Snapshots SMGlobalInfo::s_snapshots;
std::atomic<const SMGlobalInfo::Values*> SMGlobalInfo::s_values{&s_snapshots.defaults};
std::atomic<bool> SMGlobalInfo::_restrictedStatus{false};
std::atomic<ProductName> SMGlobalInfo::_libProductName{ProductName::None};

void SMGlobalInfo::update(const std::function<void(Values&)>& change)
{
    const std::lock_guard lock(s_snapshots.writing);
    Values next = values();
    change(next);
    s_values = &s_snapshots.published.emplace_back(std::move(next));
}

void SMGlobalInfo::init()
{
    update(&Values::load);
    _restrictedStatus = isSystemRestricted();
}

bool SMGlobalInfo::load3AConfig()
{
    bool changed = false;
    update([&](Values& next) {
        next.loadLoginSwitches();
        changed = next._isRemoteLoginMode != getLoginMode();
    });
    return changed;
}

int SMGlobalInfo::upgradeinit()
{
    int result = 0;
    update([&](Values& next) { result = next.loadForUpgrade(); });
    if (result == 0) {
        _restrictedStatus = isSystemRestricted();
    }
    return result;
}

void SMGlobalInfo::reset()
{
    s_values = &s_snapshots.defaults;
    s_snapshots.published.clear();
    _restrictedStatus = false;
    _libProductName = ProductName::None;
    _dbtag.clear();
}

std::string SMGlobalInfo::getConfValue(const std::string& key)
{
    const std::filesystem::path path = Nerb::rootPath() / "etc/conf/smconf.xml";
    ConfigAdapter file;
    std::string value;
    if (file.init(path) != 0) {
        SM_TRACE(Failure, "SMGlobalInfo::getConfValue>>init xml file %s fail!", path);
        Nerb::warnOperator(fmt::format("cannot read {}: {}; the service uses the default of each of its switches",
                                       path.string(), file.fault()));
    } else if (file.getSysParam("/SM/common", key, value) != 0) {
        SM_TRACE(Failure, "SMGlobalInfo::getConfValue>>read para %s fail!", key);
    } else {
        SM_TRACE(Progress, "SMGlobalInfo::getConfValue>>read para %s ,value is %s!", key, value);
    }
    return value;
}

bool SMGlobalInfo::isSystemRestricted()
{
    const bool restricted = NerbCommonUtils::isLimit();
    if (restricted) {
        SM_TRACE(Warning, "SMGlobalInfo::isSystemRestricted>>system is restricted!");
    }
    return restricted;
}

void SMGlobalInfo::setSystemRestricted(bool restricted)
{
    _restrictedStatus = restricted;
}

void SMGlobalInfo::setProductName(ProductName product)
{
    if (getProductLibFlag()) {
        SM_TRACE(Progress, "SMGlobalInfo::init>>acquire product name");
        _libProductName = product;
    }
}

const std::wstring& SMGlobalInfo::getLogDes(LogResult code)
{
    static const std::wstring notLoaded;
    const std::vector<std::wstring>& texts = values()._LogResultDes;
    const auto index = static_cast<std::size_t>(code);
    return texts.empty() ? notLoaded : texts[index < texts.size() ? index : 0];
}

std::uint16_t SMGlobalInfo::getPrioOfGrantType(AccessGrantType type)
{
    switch (type) {
    case SUBTREE: return getPrioSubtree();
    case MOC_ALL_OP: return getPrioMOCALLOP();
    case MOC_OP: return getPrioMOCOP();
    case OBJ_ALL_OP: return getPrioOBJALLOP();
    default: return getPrioOBJOP();
    }
}

bool SMGlobalInfo::isDigit(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == text.npos;
}

void SMGlobalInfo::dumpAll()
{
    const Values& now = values();
    const auto show = [](const char* name, const auto& value) {
        SM_TRACE(Progress, "SMGlobalInfo::dump>>%s: %s", name, value);
    };
    SM_TRACE(Progress, "SMGlobalInfo::dumpALl>>========== Begin ==========");
    show("m_SMdbServerName", Nerb::Sql::printableServer(now.m_SMdbServerName));
    show("m_SMdbUserName", now.m_SMdbUserName);
    show("m_SMdbDatabaseName", now.m_SMdbDatabaseName);
    show("m_SMdbType", now.m_SMdbType);
    show("_language", getLanguage());
    show("_superUser", now._superUser);
    show("_superGroup", now._superGroup);
    show("_manageRightView", now._manageRightView);
    show("_auditCategory", now._auditCategory);
    show("_smAdminiGroup", now._smAdminiGroup);
    show("_targetObject", now._targetObject);
    show("_firstQueryNum", now._firstQueryNum);
    show("_maxDBconn", now._maxDBconn);
    show("_prio_Subtree", now._prio_Subtree);
    show("_prio_MOC_ALL_OP", now._prio_MOC_ALL_OP);
    show("_prio_MOC_OP", now._prio_MOC_OP);
    show("_prio_OBJ_ALL_OP", now._prio_OBJ_ALL_OP);
    show("_prio_OBJ_OP", now._prio_OBJ_OP);
    show("_minPwdLen", now._minPwdLen);
    show("_maxPwdLen", now._maxPwdLen);
    show("_libName", now._libName);
    show("_exLibName", now._exLibName);
    for (std::size_t code = 0; code < now._LogResultDes.size(); ++code) {
        SM_TRACE(Progress, "SMGlobalInfo::dump>>_LogResultDes[%d]: %ls", code, now._LogResultDes[code]);
    }
    show("_parentHighPrio", now._parentHighPrio);
    show("_snmpflag", now._snmpflag);
    show("_isRemoteLoginMode", now._isRemoteLoginMode);
    show("_isBindRemoteUserGroups", now._isBindRemoteUserGroups);
    show("_isSupportUserManager", now._isSupportUserManager);
    show("_isEnableCreateLocalUser", now._isEnableCreateLocalUser);
    show("_3AUserDefaultValidDay", now._3AUserDefaultValidDay);
    show("_restrictedStatus", getRestrictedStatus());
    show("m_isRecordRemoteUserPwdFlag", now.m_isRecordRemoteUserPwdFlag);
    show("_isSycnRemoteUserGroup", now._isSycnRemoteUserGroup);
    SM_TRACE(Progress, "SMGlobalInfo::dumpALl>>========== End ==========");
}

} // namespace Nerbsm
