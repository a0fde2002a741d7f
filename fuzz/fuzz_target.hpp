// What every fuzz target shares: libFuzzer's entry point, which the replay
// program (replay_main.cpp) also calls, and the check that turns a broken
// property into a crash the fuzzer keeps as an artifact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// A property of the code under test that does not hold: abort, so that
// libFuzzer saves the input and the replay program fails its test.
inline void Require(bool holds, const char* what, const char* file, int line) {
    if (holds) {
        return;
    }
    const std::string message =
        std::string(file) + ":" + std::to_string(line) + ": property broken: " + what + "\n";
    (void)std::fputs(message.c_str(), stderr);
    std::abort();
}

}  // namespace fuzz

// A macro only to name the condition and its line in the report.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): needs the text and line of the condition
#define FUZZ_REQUIRE(condition) ::fuzz::Require((condition), #condition, __FILE__, __LINE__)
