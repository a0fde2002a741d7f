#include "report/reading/log_reader.hpp"

#include <algorithm>
#include <cstring>

namespace report::reading {

namespace {

// Where a line the quiz program wrote begins, after the line before it.
constexpr std::string_view NextRecordMark = "\r\n\"* ";
constexpr std::size_t BufferBytes = MaxRecordBytes + ReadPieceBytes;

std::string_view Unread(const LogReader& reader) {
    return std::string_view(reader.Buffer).substr(reader.Start, reader.Filled - reader.Start);
}

// Reads the next piece after the bytes not yet taken, first moving those to
// the front when a whole piece no longer fits after them. False when
// reading failed.
bool ReadPiece(LogReader& reader) {
    if (reader.Buffer.size() != BufferBytes) {
        reader.Buffer.resize(BufferBytes);
    }
    if (BufferBytes - reader.Filled < ReadPieceBytes) {
        // What is kept is a record waiting for its end, shorter than
        // MaxRecordBytes, or the few bytes of a skipped stretch that may
        // begin a mark: a whole piece fits after it.
        const std::size_t kept = reader.Filled - reader.Start;
        std::memmove(reader.Buffer.data(), &reader.Buffer[reader.Start], kept);
        reader.Start = 0;
        reader.Filled = kept;
    }
    const std::optional<std::size_t> got =
        reader.Read(&reader.Buffer[reader.Filled], ReadPieceBytes);
    if (!got) {
        reader.ReadFailed = true;
        return false;
    }
    if (*got == 0) {
        reader.SourceEnded = true;
    }
    reader.Filled += std::min(*got, ReadPieceBytes);
    return true;
}

// Reads on until an LF arrives (a record can end nowhere else, so parsing
// again before one would only repeat the same work), the log ends, or a
// record could no longer be held. False when reading failed.
bool ReadUntilLineEnd(LogReader& reader) {
    for (;;) {
        const std::size_t unread = reader.Filled - reader.Start;
        if (!ReadPiece(reader)) {
            return false;
        }
        const std::string_view fresh = Unread(reader).substr(unread);
        if (reader.SourceEnded || fresh.find('\n') != std::string_view::npos ||
            reader.Filled - reader.Start >= MaxRecordBytes) {
            return true;
        }
    }
}

// Passes over the bytes from Start up to the next place where a record may
// start (the CR LF before it included) or the end of the log, reading on as
// far as needed and holding no more than a few bytes of it. Sets the line
// numbers of the stretch; true when it held nothing but line ends.
bool SkipStretch(LogReader& reader, LogLine& line) {
    bool blank = true;
    bool ends_with_lf = false;
    std::size_t line_ends = 0;
    for (;;) {
        const std::string_view rest = Unread(reader);
        const std::size_t mark = rest.find(NextRecordMark);
        std::size_t passed = rest.size();
        if (mark != std::string_view::npos) {
            passed = mark + 2;
        } else if (!reader.SourceEnded) {
            // The last bytes may be the front of a mark that the next piece
            // completes.
            passed -= std::min(rest.size(), NextRecordMark.size() - 1);
        }
        const std::string_view over = rest.substr(0, passed);
        line_ends += static_cast<std::size_t>(std::count(over.begin(), over.end(), '\n'));
        blank = blank && over.find_first_not_of("\r\n") == std::string_view::npos;
        if (!over.empty()) {
            ends_with_lf = over.back() == '\n';
        }
        reader.Start += passed;
        if (mark != std::string_view::npos || reader.SourceEnded || !ReadPiece(reader)) {
            break;
        }
    }
    line.LineNumber = reader.LineNumber;
    line.LastLineNumber = reader.LineNumber + line_ends - (ends_with_lf ? 1 : 0);
    reader.LineNumber += line_ends;
    return blank;
}

// The stretch at Start, where no record starts: not a line the quiz
// program wrote, or the very front of one cut at the end of the log.
bool SkipNonRecord(LogReader& reader, LogLine& line) {
    const bool cut = RecordStart.starts_with(Unread(reader));
    const bool blank = SkipStretch(reader, line);
    line.Problem = cut ? CsvProblem::NoLineEnd : blank ? CsvProblem::EmptyLine : CsvProblem::NoDate;
    return !reader.ReadFailed;
}

// The record at Start when it is whole (true), or the stretch it spoils
// (true, line.Problem set); false when more bytes are needed to tell.
bool TakeRecord(LogReader& reader, LogLine& line) {
    const std::string_view rest = Unread(reader);
    const CsvParse parse = ParseCsvRecord(rest, reader.SourceEnded, reader.Fields);
    if (parse.Status == CsvStatus::Complete) {
        const std::string_view record = rest.substr(0, parse.Length);
        // A record ends with its line's LF, and nearly always holds no other.
        const std::size_t line_ends =
            record.substr(0, record.size() - 1).find('\n') == std::string_view::npos
                ? 1
                : static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
        line = LogLine{reader.LineNumber, reader.LineNumber + line_ends - 1, CsvProblem::None};
        reader.LineNumber += line_ends;
        reader.Start += parse.Length;
        return true;
    }
    if (parse.Status == CsvStatus::Invalid || rest.size() >= MaxRecordBytes) {
        SkipStretch(reader, line);
        line.Problem = parse.Status == CsvStatus::Invalid ? parse.Problem : CsvProblem::TooLong;
        return true;
    }
    return false;
}

}  // namespace

bool NextLogLine(LogReader& reader, LogLine& line) {
    for (;;) {
        const std::string_view rest = Unread(reader);
        if (rest.empty() && reader.SourceEnded) {
            return false;
        }
        if (rest.size() >= RecordStart.size() || reader.SourceEnded) {
            if (!rest.starts_with(RecordStart)) {
                return SkipNonRecord(reader, line);
            }
            if (TakeRecord(reader, line)) {
                return !reader.ReadFailed;
            }
        }
        if (!ReadUntilLineEnd(reader)) {
            return false;
        }
    }
}

}  // namespace report::reading
