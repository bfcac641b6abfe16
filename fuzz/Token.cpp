// Instruments: framework/token/SMToken.cpp platform/os/Utf8.cpp

#include "Fuzz.h"
#include "framework/token/SMToken.h"
#include "platform/os/Utf8.h"

using namespace Nerbsm;

void fuzz(std::string_view input)
{
    static const SMToken live(7, L"alice", SMGlobalInfo::Active, INTERNAL_USER, "192.0.2.1", 9);
    REQUIRE(!live.matches(input));
    SMToken::getIDByToken(input);
    REQUIRE(input.starts_with(TokenFields(input).printInfo));
    SMToken(input).getPrintInfo();

    // Whatever the name and the terminal are, a token that is accepted names its own user and session.
    const std::wstring name = widen(input.substr(0, input.size() / 2));
    const SMToken issued(7, name, SMGlobalInfo::Active, INTERNAL_USER, std::string(input.substr(input.size() / 2)), 9);
    if (issued.matches(issued.toString())) {
        const TokenFields fields(issued.toString());
        REQUIRE(fields.isOfUser(name) && fields.userID == 9 && fields.sessionID == 7);
    }
}
