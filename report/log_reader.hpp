// Reading the visit log one record at a time, in pieces, so that a log of
// any size is read in bounded memory.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/csv_record.hpp"

// Fills the buffer with the next bytes of the log: how many, 0 at its end,
// empty when reading failed.
using ReadLogBytes = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;

// No visit line comes near this (an address and a query of 999 bytes each,
// every byte a doubled quote, are under 5 KiB); a longer one is skipped
// rather than held.
constexpr std::size_t MaxRecordBytes = std::size_t{64} * 1024;
constexpr std::size_t ReadPieceBytes = std::size_t{64} * 1024;

struct LogReader {
    ReadLogBytes Read;
    std::string Buffer;  // bytes read and not yet taken, from Start
    std::size_t Start = 0;
    std::size_t LineNumber = 1;  // of the byte at Start
    bool SourceEnded = false;
    bool ReadFailed = false;
    std::vector<std::string> Fields;  // the last record read
};

struct LogLine {
    std::size_t LineNumber = 0;             // where the record begins, counting from 1
    CsvProblem Problem = CsvProblem::None;  // None: the reader's Fields hold it
};

// The next record of the log, or the problem of the line that cannot be
// one. A line that is not a record is passed over up to its LF and reading
// goes on with the next line: a value of an older log that holds an
// undoubled quote spoils its own line only. False at the end of the log or
// when reading failed (ReadFailed).
bool NextLogLine(LogReader& reader, LogLine& line);
