/*
 * Passes each input of the fuzzer to the target's `fuzz`, after setting up one installation that
 * all inputs of the process share. A file that one input writes there stays until something
 * replaces it. A check that fails prints its place and condition and aborts, which the fuzzer
 * takes as a crash.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/crypto/Keys.h"
#include "support/TempRoot.h"

/// Each target defines this, and checks in it what must hold for any bytes.
void fuzz(std::string_view input);

#define REQUIRE(condition)                                                                      \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)

/// An empty installation with keys of its own.
struct Installation {
    Nerbsm::Testing::TempRoot root;
    // The comma creates the keys on disk before they are loaded. `root` must be declared first, as
    // this uses its path.
    Nerb::Keys keys{(Nerb::Keys::create(root.path()), root.path())};
};

inline const Installation& installation()
{
    static const Installation one;
    return one;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    installation();
    fuzz({reinterpret_cast<const char*>(data), size});
    return 0;
}
