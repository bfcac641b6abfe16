#pragma once

// Users and user groups between their IDL records and the names under which they are kept.

#include <cstdint>
#include <string>
#include <string_view>

#include "idl/Security.h"

namespace Nerbsm {

class EUser {
public:
    /// The record's name without surrounding white space. `asStored`: in the spelling of the relation cache, when
    /// that knows the user.
    static std::wstring getUserName(const UserName& user, bool asStored);
    /// A negative id leaves the name empty.
    static UserName getUserStruct(const std::wstring& name, std::int32_t id);
};

class EUserGroup {
public:
    static std::wstring getUserGroupName(const UserGroupName& group) { return group.name.in(); }
    /// The type is always 0. An empty name leaves the description empty too.
    static UserGroupName getUserGroupStruct(const std::wstring& name, std::int32_t id, const std::wstring& description);
};

inline std::wstring getUserName(const UserName& user, bool asStored)
{
    return EUser::getUserName(user, asStored);
}

inline UserName getUserStruct(const std::wstring& name)
{
    return EUser::getUserStruct(name, 0);
}

inline std::wstring getUserGroupName(const UserGroupName& group)
{
    return EUserGroup::getUserGroupName(group);
}

inline UserGroupName getUserGroupStruct(const std::wstring& name)
{
    return EUserGroup::getUserGroupStruct(name, 0, {});
}

/// Ignores the case of ASCII letters, unless the settings make user names case-sensitive.
bool isSameUserName(std::wstring_view left, std::wstring_view right);

} // namespace Nerbsm
