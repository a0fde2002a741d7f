// Names for a temporary file beside an output, shared by both platforms:
// only how the file is then created exclusively differs between them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The next candidate name in folder (which ends with its separator, or is
// empty for the current one): ".quiz-report-" and twelve hexadecimal digits
// drawn from seed, which it advances. The caller creates the file
// exclusively and tries the next name when one is taken.
std::string NextTemporaryName(std::string_view folder, std::uint64_t& seed);

}  // namespace platform
