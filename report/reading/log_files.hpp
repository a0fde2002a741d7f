// Which files a LOG argument stands for, and how their bytes come in. A
// folder stands for the visit log the quiz program writes there and the
// copies the yearly rotation left beside it (memo.txt.1, memo.txt.2.gz, ...),
// oldest first, so that each student's attempts stay in the order they were
// made. A file whose name ends in .gz is read decompressed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/report_io.hpp"
#include "report/reading/log_reader.hpp"

namespace report::reading {

// The name the quiz program gives its log, which the rotation keeps as the
// stem of the older copies.
inline constexpr std::string_view LogFileName = "memo.txt";

struct ExpandedLogPaths {
    std::vector<std::string> Paths;  // in the order to read them
    // A folder that could not be listed or holds no log, and why.
    std::vector<std::pair<std::string, std::string>> Problems;
    // The compressed copies left out because their plain twin is there: the
    // rotation is writing them. A reader may pass them by; a writer of the
    // folder's logs may not, for they become the year's only copy.
    std::vector<std::string> BeingCompressed;
};
// Each path as it is, but a folder as its logs: memo.txt.N.gz or memo.txt.N
// with the highest N first, then memo.txt; the folder's other files are
// left out. Where both forms of one N are there (the rotation compressing
// it), the plain one alone. Used by quiz-report and the results page alike.
ExpandedLogPaths ExpandLogFolders(const std::vector<std::string>& paths);

// The rotation number of a log's file name: 0 for memo.txt, N for
// memo.txt.N and memo.txt.N.gz; -1 for any other name.
long RotationNumber(std::string_view name);

bool IsCompressedLog(std::string_view path);
// Why a log cannot be read on this system (a compressed one where no
// decompressor is built in); empty when it can.
std::string_view CompressedLogProblem(std::string_view path);
// The log's bytes decompressed from raw ones in the gzip format (one member
// or several, as gzip and logrotate write them). A read fails (empty) when
// the data is corrupt or ends before its last member does, so that a
// damaged file is a log that could not be read to its end. Memory stays
// bounded however large the file: it is inflated piece by piece.
ReadLogBytes Decompressed(const ReadLogBytes& raw);
// How an open log's bytes are read: as they are, or decompressed when its
// path names a compressed one. The file must outlive the reader.
ReadLogBytes LogBytes(const platform::InputFile& file, std::string_view path);

}  // namespace report::reading
