// Reading the visit log one record at a time, in pieces, so that a log of
// any size is read in bounded memory.
//
// Where a record may start is what keeps a value from ever becoming one.
// Every line the quiz program writes begins with the three bytes "* (the
// quoted date text) and doubles every quote inside a value, so CR LF then
// "* stands only where a written line begins: a value holding CR LF is
// followed by other value bytes, by a doubled quote, or by its closing
// quote and then a comma or CR LF. A record therefore starts only at the
// log's start or right after a CR LF, and only where "* stands. A line
// that is not a whole record (cut by a crash, an older version's undoubled
// quote, anything else) is passed over up to the next such place, as one
// skipped stretch.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/reading/csv_record.hpp"

namespace report::reading {

// Fills the buffer with the next bytes of the log: how many, 0 at its end,
// empty when reading failed.
using ReadLogBytes = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;

// No visit line comes near this (an address and a query of 999 bytes each,
// every byte a doubled quote, are under 5 KiB); a longer one is skipped
// rather than held.
constexpr std::size_t MaxRecordBytes = std::size_t{64} * 1024;
constexpr std::size_t ReadPieceBytes = std::size_t{64} * 1024;

// The bytes every line the quiz program writes begins with.
constexpr std::string_view RecordStart = "\"* ";

struct LogReader {
    ReadLogBytes Read;
    // Sized once (growing it for each piece would zero-fill it on every
    // read): a record waiting for its end, less than MaxRecordBytes, and
    // room for a whole piece after it. Only the first Filled bytes hold the
    // log, those from Start on not yet taken.
    std::string Buffer;
    std::size_t Filled = 0;
    std::size_t Start = 0;
    std::size_t LineNumber = 1;  // of the byte at Start
    bool SourceEnded = false;
    bool ReadFailed = false;
    // The last record read: views into Buffer (or into the fields' own
    // room, for a value holding quotes), valid until the next read.
    CsvFields Fields;
};

struct LogLine {
    std::size_t LineNumber = 0;      // where the record or the skipped stretch begins, from 1
    std::size_t LastLineNumber = 0;  // where it ends
    CsvProblem Problem = CsvProblem::None;  // None: the reader's Fields hold it
};

// The next record of the log, or the skipped stretch that holds none, with
// the problem of the line it begins with. False at the end of the log or
// when reading failed (ReadFailed).
bool NextLogLine(LogReader& reader, LogLine& line);

}  // namespace report::reading
