#include "run/run_error.hpp"

#include <cstdint>

namespace run {
namespace {

std::uint32_t PlaceOf(const void* address) {
    // The report has room for eight hexadecimal digits: the low 32 bits of
    // the address, enough to tell the raising places of one build apart.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

}  // namespace

__attribute__((noinline)) void RaiseConversionError() {
    throw ConversionError{{PlaceOf(__builtin_return_address(0))}};
}

__attribute__((noinline)) std::uint32_t CallerPlace() {
    return PlaceOf(__builtin_return_address(0));
}

__attribute__((noinline)) void RaiseInputOutputError() {
    throw InputOutputError{{PlaceOf(__builtin_return_address(0))}};
}

}  // namespace run
