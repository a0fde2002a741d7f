// Bytes compressed in the gzip format on their way to a file, for a
// rotated log that was compressed (memo.txt.2.gz): gzip and logrotate read
// the result as they read their own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "quiz_log/student_lines.hpp"

class GzipWriter {
public:
    // Hands the compressed bytes to out as they come.
    explicit GzipWriter(WriteKept out);
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;
    GzipWriter(GzipWriter&&) = delete;
    GzipWriter& operator=(GzipWriter&&) = delete;
    ~GzipWriter();

    // Empty when taken, else why not (out's own reason, or zlib's).
    std::string Write(std::string_view bytes);
    // Ends the stream: its last bytes and its trailer.
    std::string Finish();

private:
    struct Stream;
    std::unique_ptr<Stream> State;
    WriteKept Out;
};
