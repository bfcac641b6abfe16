#include "runtime/records/Names.h"

#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Text.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

std::wstring EUser::getUserName(const UserName& user, bool asStored)
{
    std::wstring name = trimWString(user.name.in());
    if (asStored) {
        const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
        std::wstring stored = cache.getNameByID(SMClass::kUser, cache.getIDByName(SMClass::kUser, name));
        if (!stored.empty()) {
            return stored;
        }
    }
    return name;
}

UserName EUser::getUserStruct(const std::wstring& name, std::int32_t id)
{
    UserName user{};
    user.id = id;
    if (name.empty() || id < 0) {
        SM_TRACE(Progress, "EUser::getUserStruct>>Empty user name, userid is %d", id);
    } else {
        user.name = name.c_str();
    }
    return user;
}

UserGroupName EUserGroup::getUserGroupStruct(const std::wstring& name, std::int32_t id, const std::wstring& description)
{
    UserGroupName group{};
    group.id = id;
    if (name.empty()) {
        SM_TRACE(Failure, "EUserGroup::getUserGroupStruct>>Empty user group name");
    } else {
        group.name = name.c_str();
        group.description = description.c_str();
    }
    return group;
}

bool isSameUserName(std::wstring_view left, std::wstring_view right)
{
    return SMGlobalInfo::getUserNameSensitive() ? left == right : isSameWStrIgnoreCase(left, right);
}

} // namespace Nerbsm
