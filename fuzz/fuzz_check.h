#pragma once

#include <cstdio>
#include <cstdlib>

/// Stops the process with a message when a property of a fuzz target does not hold. Under
/// libFuzzer the abort is reported as a crash with the input saved; under the corpus replay it
/// fails the test.
#define FUZZ_CHECK(condition, what)                                                              \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: property does not hold: %s (%s)\n", __FILE__, __LINE__, \
                         what, #condition);                                                      \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)
