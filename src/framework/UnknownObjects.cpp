#include "framework/UnknownObjects.h"

#include "idl/Security.h"
#include "runtime/Sequences.h"

namespace Nerbsm {

namespace {

template <class Sequence, class Record>
Sequence only(std::int32_t id, const std::wstring& name)
{
    Record record{};
    record.id = id;
    record.name = name.c_str();
    return toSequence<Sequence>({record});
}

} // namespace

void throwUnknownUser(std::int32_t id, const std::wstring& name)
{
    throw SM_UNKNOWN_USER(only<UserNameSeq, UserName>(id, name));
}

void throwUnknownGroup(std::int32_t id, const std::wstring& name)
{
    throw SM_UNKNOWN_GROUP(only<UserGroupNameSeq, UserGroupName>(id, name));
}

void throwUnknownNEUser(std::int32_t id, const std::wstring& name)
{
    throw SM_UNKNOWN_NEUSER(only<NEUserSeq, NEUser>(id, name));
}

} // namespace Nerbsm
