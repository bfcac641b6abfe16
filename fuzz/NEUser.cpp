// Instruments: runtime/records/ENEUser.cpp runtime/Text.cpp platform/os/Utf8.cpp

#include "Fuzz.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "runtime/records/ENEUser.h"

using namespace Nerbsm;

void fuzz(std::string_view input)
{
    const std::wstring text = widen(input);
    REQUIRE(widen(narrow(text)) == text);
    ENEUser::getNEUserName(getNEUserStruct(text));
    ENEUser::stringToPassword(text);
    REQUIRE(!ENEUser::equal_neuser()(text, text));

    // Any password survives in the text, and does not change which account that names.
    const auto password = toSequence<PasswordString>(input);
    const NEUser user = getNEUserStruct(L"Router:NE=1:Local:root:" + ENEUser::passwordToString(password));
    REQUIRE(ENEUser::getNEUserName(user) == L"Router:NE=1:Local:root");
    REQUIRE(toVector(user.password) == toVector(password));
}
