// Instruments: transfer/ExportFile.cpp platform/config/ConfigAdapter.cpp platform/os/Charset.cpp
// Instruments: runtime/LoginDuration.cpp runtime/Text.cpp platform/os/Utf8.cpp

#include "Fuzz.h"
#include "transfer/ExportFile.h"

using namespace Nerbsm::ExportFile;

void fuzz(std::string_view input)
{
    const auto file = installation().root.write("smExportInfo_1.xml", input);

    // An import reads the other sections too, each from the file as it is then.
    for (const Section& section : {kGroups, kMemberships, kACLs, kACLBindings, kPolicies}) {
        read(file, section);
    }

    for (const Record& record : read(file, kUsers).value_or(std::vector<Record>())) {
        // What an import has understood of a user stays the same through any further transfer.
        const User user = toUser(record);
        const User again = toUser(Record(toParams(user)));
        REQUIRE(again.info.userName == user.info.userName && again.info.password == user.info.password);
        REQUIRE(again.info.maxLoginNum == user.info.maxLoginNum && again.ldapPassword == user.ldapPassword);
    }
}
