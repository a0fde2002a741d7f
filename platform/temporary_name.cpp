#include "platform/temporary_name.hpp"

namespace platform {

std::string NextTemporaryName(std::string_view folder, std::uint64_t& seed) {
    // A linear congruential step: the creation is exclusive, so the digits
    // need only make a clash with another run unlikely.
    seed = seed * 6364136223846793005U + 1442695040888963407U;
    constexpr std::string_view Digits = "0123456789abcdef";
    std::string name(folder);
    name += ".quiz-report-";
    for (unsigned shift = 0; shift < 48; shift += 4) {
        name += Digits[(seed >> (16U + shift)) & 15U];
    }
    name += ".tmp";
    return name;
}

}  // namespace platform
