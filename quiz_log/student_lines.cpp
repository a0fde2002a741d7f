/*
 * Works in two passes over a log, each fed by a read callback. The first parses it line by line
 * and notes the byte range of each line whose three folded names match; the second reads raw
 * pieces and writes out what lies between those ranges, without parsing anything. Offsets count
 * from the log's start in both, so the second pass must see the same bytes as the first.
 */
#include "quiz_log/student_lines.hpp"

#include <algorithm>
#include <optional>

#include "form/field_table.hpp"
#include "report/model/students.hpp"
#include "report/model/submission.hpp"

namespace {

// Expects student already folded, as FindStudentLines does once before its loop; only the line's
// own values are folded here.
bool IsStudentsLine(std::span<const std::string_view> fields, const StudentNames& student) {
    if (fields.size() < VisitLeadFields) {
        return false;
    }
    const std::span<const std::string_view> values = report::model::FormValuesOf(fields);
    return report::model::FoldedName(report::model::FormValue(values, LastNameIndex)) ==
               student.LastName &&
           report::model::FoldedName(report::model::FormValue(values, FirstNameIndex)) ==
               student.FirstName &&
           report::model::FoldedName(report::model::FormValue(values, FurtherFieldIndex)) ==
               student.ClassName;
}

}  // namespace

StudentScan FindStudentLines(const report::reading::ReadLogBytes& read,
                             const StudentNames& wanted) {
    const StudentNames student{report::model::FoldedName(wanted.LastName),
                               report::model::FoldedName(wanted.FirstName),
                               report::model::FoldedName(wanted.ClassName)};
    StudentScan scan;
    // Where the reader stands in the log: the bytes it was given less those
    // it has not taken yet.
    std::uint64_t delivered = 0;
    report::reading::LogReader reader;
    reader.Read = [&read, &delivered](char* buffer, std::size_t size) {
        const std::optional<std::size_t> got = read(buffer, size);
        if (got) {
            delivered += *got;
        }
        return got;
    };
    // The reader buffers ahead: with 1000 bytes delivered, Filled 400 and Start 150, 250 are still
    // waiting and the position is 750.
    const auto position = [&reader, &delivered] {
        return delivered - (reader.Filled - reader.Start);
    };
    report::reading::LogLine line;
    std::uint64_t begin = 0;
    while (report::reading::NextLogLine(reader, line)) {
        const std::uint64_t end = position();
        if (line.Problem == report::reading::CsvProblem::None &&
            IsStudentsLine(reader.Fields.Values, student)) {
            const std::span<const std::string_view> values =
                report::model::FormValuesOf(reader.Fields.Values);
            scan.Lines.push_back(
                StudentLine{begin, end, line.LineNumber, std::string(reader.Fields.Values[0]),
                            std::string(report::model::FormValue(values, QuizNameIndex))});
        }
        // Moves on past unmatched and malformed lines too, or the next match would take them into
        // its range.
        begin = end;
    }
    // The loop also ends when a read fails; the lines found so far are then only part of the
    // log's.
    scan.ReadFailed = reader.ReadFailed;
    return scan;
}

CopyResult CopyWithout(const report::reading::ReadLogBytes& read, std::uint64_t from,
                       std::span<const StudentLine> lines, const WriteKept& write) {
    CopyResult result;
    std::string piece(report::reading::ReadPieceBytes, '\0');
    std::uint64_t at = from;  // of the piece's first byte
    auto next = lines.begin();
    for (;;) {
        const std::optional<std::size_t> got = read(piece.data(), piece.size());
        if (!got) {
            result.Error = "cannot read it to its end";
            return result;
        }
        if (*got == 0) {
            break;
        }
        const std::uint64_t piece_end = at + *got;
        // The piece's bytes outside the lines, in order.
        std::uint64_t keep_from = at;
        while (keep_from < piece_end) {
            // next only moves forward, across pieces too, hence the need for lines in order.
            while (next != lines.end() && next->End <= keep_from) {
                ++next;
            }
            const std::uint64_t keep_to =
                next == lines.end() ? piece_end
                                    : std::min(piece_end, std::max(keep_from, next->Begin));
            if (keep_to > keep_from) {
                result.Error = write(
                    std::string_view(piece).substr(static_cast<std::size_t>(keep_from - at),
                                                   static_cast<std::size_t>(keep_to - keep_from)));
                if (!result.Error.empty()) {
                    return result;
                }
            }
            keep_from =
                next == lines.end() ? piece_end : std::min(piece_end, std::max(keep_to, next->End));
        }
        at = piece_end;
    }
    // Counts the bytes left out as well as those kept; after an error it stays 0.
    result.Consumed = at - from;
    return result;
}
