// Compressed logs read with zlib: only quiz-report and the results page
// link it, never the quiz programs.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "report/reading/log_files.hpp"

namespace report::reading {

namespace {

// One compressed file being read: the raw bytes come in through a fixed
// buffer and leave inflated into the caller's.
class GzipInput {
public:
    // 16 + the largest window: the gzip wrapper, not zlib's own.
    explicit GzipInput(ReadLogBytes raw)
        : Raw(std::move(raw)),
          Initialised(inflateInit2(&Stream, 16 + MAX_WBITS) == Z_OK),
          Ready(Initialised) {}
    GzipInput(const GzipInput&) = delete;
    GzipInput& operator=(const GzipInput&) = delete;
    GzipInput(GzipInput&&) = delete;
    GzipInput& operator=(GzipInput&&) = delete;
    ~GzipInput() {
        if (Initialised) {
            inflateEnd(&Stream);
        }
    }

    std::optional<std::size_t> Read(char* buffer, std::size_t size) {
        const auto room =
            static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        Stream.next_out = reinterpret_cast<Bytef*>(buffer);
        Stream.avail_out = room;
        while (Stream.avail_out == room) {
            if (!Ready) {
                return std::nullopt;
            }
            if (Stream.avail_in == 0) {
                const std::optional<std::size_t> got = Raw(Input.data(), Input.size());
                if (!got) {
                    return std::nullopt;
                }
                if (*got == 0) {
                    // The end of the file is the end of the log only
                    // between members: anywhere else the file was cut.
                    if (AtMemberEnd) {
                        break;
                    }
                    return std::nullopt;
                }
                Stream.next_in = reinterpret_cast<Bytef*>(Input.data());
                Stream.avail_in = static_cast<uInt>(*got);
            }
            if (AtMemberEnd) {
                // More bytes after a member: the next one (gzip joins
                // compressed files that way).
                if (inflateReset(&Stream) != Z_OK) {
                    return std::nullopt;
                }
                AtMemberEnd = false;
            }
            const int result = inflate(&Stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                AtMemberEnd = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                Ready = false;  // corrupt: every later read fails too
            }
        }
        return room - Stream.avail_out;
    }

private:
    ReadLogBytes Raw;
    z_stream Stream{};
    bool Initialised = false;
    bool Ready = false;  // initialised, and nothing corrupt met yet
    bool AtMemberEnd = false;
    std::array<char, std::size_t{64} * 1024> Input{};
};

}  // namespace

std::string_view CompressedLogProblem(std::string_view /*path*/) {
    return {};
}

ReadLogBytes Decompressed(const ReadLogBytes& raw) {
    auto input = std::make_shared<GzipInput>(raw);
    return [input](char* buffer, std::size_t size) { return input->Read(buffer, size); };
}

}  // namespace report::reading
