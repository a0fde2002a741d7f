/*
 * Cuts a log that arrives in pieces into CSV records, one for each call. NextLogLine parses what
 * the buffer holds from Start and reads another piece while the record is incomplete. A line that
 * cannot be a record is reported with its problem and skipped up to its LF. Start and LineNumber
 * move together across calls, so the caller keeps passing the same reader.
 */
#include "report/log_reader.hpp"

#include <algorithm>
#include <string_view>

namespace {

// Appends the next piece of the log to the buffer, after dropping the bytes
// already taken. False when reading failed.
bool ReadPiece(LogReader& reader) {
    reader.Buffer.erase(0, reader.Start);
    reader.Start = 0;
    const std::size_t kept = reader.Buffer.size();
    reader.Buffer.resize(kept + ReadPieceBytes);
    const std::optional<std::size_t> got = reader.Read(&reader.Buffer[kept], ReadPieceBytes);
    // Cuts the buffer back to the bytes really read. A failed read counts as 0, so the unfilled
    // tail never reaches the parser.
    reader.Buffer.resize(kept + got.value_or(0));
    if (!got) {
        reader.ReadFailed = true;
        return false;
    }
    if (*got == 0) {
        reader.SourceEnded = true;
    }
    return true;
}

// Passes over the rest of the line at Start, its LF included, reading on as
// far as needed.
void SkipLine(LogReader& reader) {
    for (;;) {
        const std::size_t lf = reader.Buffer.find('\n', reader.Start);
        if (lf != std::string::npos) {
            reader.Start = lf + 1;
            ++reader.LineNumber;
            return;
        }
        reader.Start = reader.Buffer.size();
        if (reader.SourceEnded || !ReadPiece(reader)) {
            return;
        }
    }
}

}  // namespace

bool NextLogLine(LogReader& reader, LogLine& line) {
    for (;;) {
        const std::string_view rest = std::string_view(reader.Buffer).substr(reader.Start);
        if (rest.empty() && reader.SourceEnded) {
            return false;
        }
        if (!rest.empty()) {
            const CsvParse parse = ParseCsvRecord(rest, reader.SourceEnded, reader.Fields);
            if (parse.Status == CsvStatus::Complete) {
                line = LogLine{reader.LineNumber, CsvProblem::None};
                const std::string_view record = rest.substr(0, parse.Length);
                reader.LineNumber +=
                    static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
                reader.Start += parse.Length;
                return true;
            }
            if (parse.Status == CsvStatus::Invalid || rest.size() >= MaxRecordBytes) {
                line = LogLine{reader.LineNumber, parse.Status == CsvStatus::Invalid
                                                      ? parse.Problem
                                                      : CsvProblem::TooLong};
                SkipLine(reader);
                return !reader.ReadFailed;
            }
        }
        // This changes Buffer, which rest points into, so the loop takes a new view before it
        // parses again.
        if (!ReadPiece(reader)) {
            return false;
        }
    }
}
