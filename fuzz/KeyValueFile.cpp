// Instruments: runtime/settings/ConfFile.cpp runtime/Text.cpp

#include "Fuzz.h"
#include "runtime/settings/ConfFile.h"

using namespace Nerbsm;

void fuzz(std::string_view input)
{
    ConfFile::Entries entries;
    const bool loaded = ConfFile::loadFile(installation().root.write("some.cfg", input), '=', entries);

    // An input that yields no entry must count as not loaded.
    REQUIRE(loaded == !entries.empty());
    for (const auto& [key, value] : entries) {
        // A value may hold further equals signs, as in a=b=c, but a key may not.
        REQUIRE(key.find_first_of("=\n") == key.npos && value.find('\n') == value.npos);
    }
}
