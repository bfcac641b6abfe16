// The settings that clients may read, the authentication settings, and restricted mode.

#include "access/AccessCenter.h"
#include "domain/DomainManagerImpl.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "framework/token/SMToken.h"
#include "platform/config/Setting.h"
#include "platform/config/SettingRules.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "session/login/AuthFactorySingleton.h"

namespace Nerbsm {

namespace {

/// Nothing unless the group holds exactly its two settings.
std::optional<std::map<std::string, std::string>> readLawSettings()
{
    std::map<std::string, std::string> settings;
    if (const int result = Setting::instance()->getGroupParams("/nerb/security/lawParam", settings); result != 0) {
        SM_TRACE(Failure, "DomainManagerImpl::do_getLaw>>get configurator fail %d", result);
        return std::nullopt;
    }
    if (settings.size() != 2) {
        SM_TRACE(Failure, "DomainManagerImpl::do_getLaw>>get configurator length %d", settings.size());
        return std::nullopt;
    }
    return settings;
}

/// A switch of smconf.xml as the file has it, its default when it is empty.
Nerbcommon::Param confParam(const char* key)
{
    const std::string value = SMGlobalInfo::getConfValue(key);
    return {key, value.empty() ? std::string(Nerb::settingRule(std::string("/SM/common/") + key).usual).c_str()
                               : value.c_str()};
}

CORBA::Long loginModeNumber()
{
    return static_cast<CORBA::Long>(SMGlobalInfo::getLoginMode());
}

void announceLoginMode(CORBA::Long oldMode)
{
    if (SMGlobalInfo::isRemoteLoginMode()) {
        SM_TRACE(Failure, "DomainManagerImpl::do_reLoad3AConf change to unlocal %d.", loginModeNumber());
    } else {
        SM_TRACE(Failure, "DomainManagerImpl::do_reLoad3AConf change to local.");
    }
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kAuthConfigReloaded, L"", L"", L"",
                                                   toSequence<longSeq>({oldMode, loginModeNumber()}));
}

void switchRestriction(bool restricted)
{
    SMGlobalInfo::setSystemRestricted(restricted);
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kRestrictedModeSwitched, L"SM_ROOT", L"",
                                                   restricted ? L"RestrictedMode" : L"NotRestrictedMode");
    SM_TRACE(Progress, restricted ? "DomainManagerImpl::do_setSystemRestricted>>set systemMode = restrict"
                                  : "DomainManagerImpl::do_setSystemRestricted>>set systemMode = not restrict");
}

bool do_setSystemRestricted(std::int16_t mode)
{
    enum Mode { kNormal = 0, kRestricted = 1 };

    const ChangeLocks locks;
    if (mode != kNormal && mode != kRestricted) {
        SM_TRACE(Progress, "DomainManagerImpl::do_setSystemRestricted>>not recognized restricted system");
        return false;
    }
    if (mode == kRestricted && SMGlobalInfo::getRestrictedStatus()) {
        SM_TRACE(Progress, "DomainManagerImpl::do_setSystemRestricted>>is restricted system");
        return true;
    }
    if (mode == kRestricted && AccessCenterSingleton::instance()->getRestrictAccessInfo() != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure, "DomainManagerImpl::do_setSystemRestricted>>set systemMode = restrict Error!");
        return false;
    }
    switchRestriction(mode == kRestricted);
    return true;
}

} // namespace

int DomainManagerImpl::getLaw(bool& shown, CORBA::WString_out text)
{
    return guarded<>("DomainManagerImpl::getLaw", [&] {
        auto settings = readLawSettings();
        shown = settings &&
                Nerb::usedValue(Nerb::settingRule("/nerb/security/lawParam/Open"), (*settings)["Open"]) == "YES";
        const auto law = shown ? m_law.read((*settings)["lawContent"]) : std::nullopt;
        text = law.value_or(L"").c_str();
        return !settings || (shown && !law) ? 1 : 0;
    });
}

void DomainManagerImpl::getDefUserandGroup(const SecurityToken& token, defUserandGroup_out names) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT>("DomainManagerImpl::getDefUserandGroup", [&] {
        checkSMToken(token);
        names = new defUserandGroup{SMGlobalInfo::getSuperUser().c_str(), SMGlobalInfo::getSuperGroup().c_str(),
                                    SMGlobalInfo::getSMAdminGroupName().c_str()};
    });
}

void DomainManagerImpl::getSMConf(const SecurityToken&, Nerbcommon::ParamList_out params) const
{
    const auto& list = allocate(params) = toSequence<Nerbcommon::ParamList>({
        confParam("PasswordEncrypAlg"),
        confParam("ldapServerSupportSSO"),
        confParam("NotShowLastLoginNameFlag"),
    });
    SM_TRACE(Progress,
             "DomainManagerImpl::getSMConf>>PasswordEncrypAlg is %s, ldapServerSupportSSO is %s, "
             "NotShowLastLoginNameFlag is %s.",
             list[0].value, list[1].value, list[2].value);
}

void DomainManagerImpl::getSMSpecifyConf(const char* key, CORBA::String_out value) const
{
    guarded<>("DomainManagerImpl::getSMSpecifyConf", [&] {
        const std::string text = key ? SMGlobalInfo::getConfValue(key) : "";
        SM_TRACE(Progress, "DomainManagerImpl::getSMSpecifyConf>>[%s:%s]", key, text);
        value = text.c_str();
    });
}

void DomainManagerImpl::getAuthConf(const SecurityToken& token, confOF3ASeq_out settings) const
{
    checkSMToken(token);
    allocate(settings) = toSequence<confOF3ASeq, confOF3A>({
        {"LoginMode", loginModeNumber()},
        {"BindUserGroupMode", SMGlobalInfo::isBindRemoteUserGroups()},
        {"SupportUserManager", SMGlobalInfo::isSupportUserManager()},
        {"isEnableNEuserFun", SMGlobalInfo::isEnableNEuserFun()},
        {"enableCreateLocalUser", SMGlobalInfo::isEnableCreateLocalUser()},
        {"SycnRemoteUserGroup", SMGlobalInfo::isSycnRemoteUserGroup()},
    });
}

void DomainManagerImpl::reLoad3AConf(const SecurityToken& token) const
{
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SYSTEM_CONFIG_ERROR>("DomainManagerImpl::reLoad3AConf", [&] {
        checkSMToken(token);
        if (!SMToken::isServiceToken(token)) {
            SM_TRACE(Warning, "DomainManagerImpl::do_reLoad3AConf>>not service token");
            throw SM_EXCEED_RIGHT();
        }
        const WriteGuard guard(ConfigMutex);
        const CORBA::Long oldMode = loginModeNumber();
        const bool modeChanged = SMGlobalInfo::load3AConfig();
        if (!SMGlobalInfo::isRemoteLoginMode()) {
            AuthFactorySingleton::destroy();
        } else if (!AuthFactorySingleton::create()) {
            SM_TRACE(Warning, "DomainManagerImpl::do_reLoad3AConf>>create auth faild");
            throw SYSTEM_CONFIG_ERROR();
        }
        if (modeChanged) {
            announceLoginMode(oldMode);
        }
    });
}

bool DomainManagerImpl::isSystemRestricted() const
{
    const QueryLocks locks;
    const bool restricted = SMGlobalInfo::getRestrictedStatus();
    SM_TRACE(Progress, restricted ? "DomainManagerImpl::do_isSystemRestricted>>is restricted system"
                                  : "DomainManagerImpl::do_isSystemRestricted>>is normal system");
    return restricted;
}

std::int16_t DomainManagerImpl::setSystemRestricted(std::int16_t mode) const
{
    const bool done = guarded<>("DomainManagerImpl::setSystemRestricted", [&] { return do_setSystemRestricted(mode); });
    return done ? 0 : kRestrictionRefused;
}

} // namespace Nerbsm
