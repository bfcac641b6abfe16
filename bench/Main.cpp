/*
 * Runs the benchmark's measures against one report and exits with 0 when every target was met, 1
 * when one was missed and 2 when an exception ended the run.
 */
#include <iostream>
#include <string_view>

#include "Rows.h"
#include "idl/Security.h"

int main(int argc, char* argv[])
{
    try {
        // Tested first, or the report would take the option for a row's prefix.
        if (argc == 4 && argv[1] == std::string_view(Bench::kHoldSessions)) {
            return Bench::holdSessions(argv[3], std::stoi(argv[2]));
        }
        Bench::Report report({argv + 1, argv + argc});
        Bench::measureDecisions(report);
        Bench::measureLogins(report);
        Bench::measureLoginsSideBySide(report);
        Bench::measureStart(report);
        Bench::measureBulkWork(report);
        return report.finish() ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "nerb-bench: " << error.what() << '\n';
    } catch (const CORBA::Exception& refusal) {
        std::cerr << "nerb-bench: the service answered " << refusal._name() << '\n';
    }
    return 2;
}
