// Where no decompressor is built in (the Windows build): a compressed log
// is refused when opened, with the reason, rather than read as garbage.
#include "report/reading/log_files.hpp"

namespace report::reading {

std::string_view CompressedLogProblem(std::string_view path) {
    if (IsCompressedLog(path)) {
        return "a compressed log cannot be read here; decompress it first";
    }
    return {};
}

ReadLogBytes Decompressed(const ReadLogBytes& /*raw*/) {
    return [](char* /*buffer*/, std::size_t /*size*/) { return std::optional<std::size_t>(); };
}

}  // namespace report::reading
