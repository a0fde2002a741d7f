// The errors that end a request, raised where the request core's rules
// fail (a bad escape in form/, a question number the page cannot read, a
// template not read). ServeRequest (driver/request.cpp) catches them, keeps
// what the page holds by then and hands the error's place to the entry,
// which sends that page and reports "Runtime error 217 at XXXXXXXX". No
// system call here: the place is the raising code's own address.
#pragma once

#include <cstdint>

namespace run {

struct RunError {
    // Names the place of the failure in the report: the code address that
    // raised it.
    std::uint32_t Place = 0;
};

// A text that cannot be read as a number: a bad "%" escape, a bad question
// number.
struct ConversionError : RunError {};

// A failed read of the page template or write of the page.
struct InputOutputError : RunError {};

// Raise the error at the caller's address. Kept out of line so that the
// address is the raising place and not inlined away.
[[noreturn]] void RaiseConversionError();
[[noreturn]] void RaiseInputOutputError();

// The place of the call to this function, for a failure that raised no
// error of its own (a lack of memory, a failed write of the page).
std::uint32_t CallerPlace();

}  // namespace run
