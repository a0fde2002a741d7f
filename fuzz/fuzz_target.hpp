// What every fuzz target shares: libFuzzer's entry point, which the replay
// program (replay_main.cpp) also calls, and the check that turns a broken
// property into a crash the fuzzer keeps as an artifact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A property of the code under test that does not hold: abort, so that
// libFuzzer saves the input and the replay program fails its test.
#define FUZZ_REQUIRE(condition)                                                                   \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
