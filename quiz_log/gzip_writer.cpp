#include "quiz_log/gzip_writer.hpp"

// next_in as a pointer to const bytes: the input is never written.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// 15 bits of window, plus 16: a gzip header and trailer rather than zlib's.
constexpr int GzipWindowBits = 15 + 16;
constexpr int MemoryLevel = 8;
// Room for what one call of deflate makes.
using CompressedPiece = std::array<char, std::size_t{64} * 1024>;

}  // namespace

struct GzipWriter::Stream {
    z_stream Z{};
    bool Ready = false;
    CompressedPiece Output{};
};

GzipWriter::GzipWriter(WriteKept out) : State(std::make_unique<Stream>()), Out(std::move(out)) {
    State->Ready = deflateInit2(&State->Z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits,
                                MemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipWriter::~GzipWriter() {
    if (State->Ready) {
        deflateEnd(&State->Z);
    }
}

namespace {

// Runs deflate over what the stream holds with that flush, handing every
// byte it makes to out.
std::string Deflate(z_stream& z, CompressedPiece& output, int flush, const WriteKept& out) {
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(output.data());
        z.avail_out = static_cast<uInt>(output.size());
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) {
            return "compressing failed";
        }
        const std::size_t made = output.size() - z.avail_out;
        if (made > 0) {
            std::string error = out(std::string_view(output.data(), made));
            if (!error.empty()) {
                return error;
            }
        }
        if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_out != 0) {
            return {};
        }
    }
}

}  // namespace

std::string GzipWriter::Write(std::string_view bytes) {
    if (!State->Ready) {
        return "compressing cannot start (zlib)";
    }
    z_stream& z = State->Z;
    // zlib counts in uInt: a piece at a time.
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1U << 30U);
        z.next_in = reinterpret_cast<const Bytef*>(bytes.data());
        z.avail_in = static_cast<uInt>(piece);
        std::string error = Deflate(z, State->Output, Z_NO_FLUSH, Out);
        if (!error.empty()) {
            return error;
        }
        bytes.remove_prefix(piece);
    }
    return {};
}

std::string GzipWriter::Finish() {
    if (!State->Ready) {
        return "compressing cannot start (zlib)";
    }
    State->Z.next_in = nullptr;
    State->Z.avail_in = 0;
    return Deflate(State->Z, State->Output, Z_FINISH, Out);
}
