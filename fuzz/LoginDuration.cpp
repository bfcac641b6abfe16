// Instruments: runtime/LoginDuration.cpp runtime/SMDateTime.cpp runtime/Text.cpp

#include "runtime/LoginDuration.h"

#include "Fuzz.h"
#include "runtime/Sequences.h"

using namespace Nerbsm;

void fuzz(std::string_view input)
{
    const std::string text(input);

    // An import goes on with a record that did not convert.
    LoginDurationRec record;
    convLoginDuration(text, record);
    formatLoginDuration(record);
    checkLoginduration(L"alice", SMDateTime(), false, record);
    LoginDuration shown{};
    convLoginDurationToIDL(record, shown);

    // What passes the checks is stored in a form that reads back the same.
    LoginDurationSeq durations;
    Nerbcommon::StringSeq stored;
    if (getCDurations(toSequence<Nerbcommon::StringSeq>({text}), durations) == 0 &&
        getIDurations(durations, stored) == 0) {
        LoginDurationRec cached;
        REQUIRE(convLoginDuration(stored[0].in(), cached) == 0);
        REQUIRE(formatLoginDuration(cached) == stored[0].in());
    }
}
