/*
 * Checks how a log's bytes are split into records and skipped stretches, each with its first and
 * last line number and, for a skip, the reason. ReadAll runs a reader over an in-memory log
 * through its Read callback and collects what NextLogLine gives; ExpectRead repeats that for a
 * range of piece sizes, so a quote or line end split between two reads must not change the result.
 * The parameterized cases feed it one awkward shape each. The last two tests supply callbacks of
 * their own, for a line too long to hold and for a read that fails.
 */
#include "report/reading/log_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace report {

namespace {

// Keeps its fields as strings of its own: the reader's values are views, and the reader is gone
// once ReadAll returns.
struct ReadLine {
    std::size_t LineNumber;
    std::size_t LastLineNumber;
    reading::CsvProblem Problem;
    std::vector<std::string> Fields;  // of a record

    bool operator==(const ReadLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It gives the number
// of fields, not their text.
void PrintTo(const ReadLine& line, std::ostream* os) {
    *os << "lines " << line.LineNumber << "-" << line.LastLineNumber << " problem "
        << static_cast<int>(line.Problem) << " (" << line.Fields.size() << " fields)";
}

// Reads the whole log, handed over at most piece bytes at a time.
std::vector<ReadLine> ReadAll(const std::string& log, std::size_t piece) {
    std::size_t offset = 0;
    reading::LogReader reader;
    reader.Read = [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        // The smallest of the room offered, the piece size and what is left: 10 bytes in pieces of
        // 4 go out as 4, 4, 2, then 0, which tells the reader that the log has ended.
        const std::size_t n = std::min({size, piece, log.size() - offset});
        std::memcpy(buffer, log.data() + offset, n);
        offset += n;
        return n;
    };
    std::vector<ReadLine> lines;
    reading::LogLine line;
    while (reading::NextLogLine(reader, line)) {
        // The fields are copied before the next call moves the reader on; for a skipped stretch
        // they are left empty, so expected values need none.
        lines.push_back({line.LineNumber, line.LastLineNumber, line.Problem,
                         line.Problem == reading::CsvProblem::None
                             ? std::vector<std::string>(reader.Fields.Values.begin(),
                                                        reader.Fields.Values.end())
                             : std::vector<std::string>{}});
    }
    // NextLogLine returns false after a failed read as well as at the end, so the loop's end alone
    // does not prove that the whole log was read.
    EXPECT_FALSE(reader.ReadFailed);
    return lines;
}

// Every way of cutting the log into pieces must read the same.
void ExpectRead(const std::string& log, const std::vector<ReadLine>& expected) {
    // Starts at 1, since a piece of 0 bytes would look like the end of the log. Size 1 cuts
    // between every two bytes; the largest sizes offer the log in one go.
    for (std::size_t piece = 1; piece <= log.size() + 1; ++piece) {
        ASSERT_EQ(ReadAll(log, piece), expected) << "pieces of " << piece << " bytes";
    }
}

using Fields = std::vector<std::string>;
constexpr reading::CsvProblem Record = reading::CsvProblem::None;

TEST(LogReader, RecordsAndSkippedLinesWhateverThePieces) {
    const std::string log =
        "\"* d1\",\"a1\",\"x\",\"y\",\"z\"\r\n"
        "\"* d2\",\"a2\",\"say \"\"hi\"\"\",\"b\"\r\n"
        "\"* d3\",\"a3\",\"two\r\nlines\",\"c\"\r\n"
        // An older version's line: the quotes of the value are not doubled.
        "\"* d4\",\"a4\",\"old \"quote\" here\",\"c\"\r\n"
        "\"* d5\",\"a5\",\"\x1A\"\r\n"
        // A lone undoubled quote reads as an escaped one and runs on into
        // the next line; that next line must still be read.
        "\"* d6\",\"a6\",\"\"\"\r\n"
        "\"* d7\",\"a7\"\r\n"
        "\"* d8\",\"a8\"";
    ExpectRead(log, {
                        {1, 1, Record, {"* d1", "a1", "x", "y", "z"}},
                        {2, 2, Record, {"* d2", "a2", "say \"hi\"", "b"}},
                        {3, 4, Record, {"* d3", "a3", "two\r\nlines", "c"}},
                        {5, 5, reading::CsvProblem::UndoubledQuote, {}},
                        {6, 6, Record, {"* d5", "a5", "\x1A"}},
                        {7, 7, reading::CsvProblem::UndoubledQuote, {}},
                        {8, 8, Record, {"* d7", "a7"}},
                        {9, 9, reading::CsvProblem::NoLineEnd, {}},
                    });
}

struct StretchCase {
    const char* What;
    std::string Log;
    std::vector<ReadLine> Expected;
};

void PrintTo(const StretchCase& c, std::ostream* os) {
    *os << c.What;
}

class RecordStartTest : public testing::TestWithParam<StretchCase> {};

TEST_P(RecordStartTest, ReadsAsExpected) {
    ExpectRead(GetParam().Log, GetParam().Expected);
}

// A line the quiz program wrote, after the given bytes: it must always
// read back as itself once a line end precedes it.
const std::string Whole = "\"* d9\",\"a9\",\"v\"\r\n";
// The line numbers are placeholders: At sets them for the place where Whole stands in each log.
const ReadLine WholeRead{0, 0, Record, {"* d9", "a9", "v"}};

ReadLine At(ReadLine line, std::size_t first, std::size_t last) {
    line.LineNumber = first;
    line.LastLineNumber = last;
    return line;
}

// In these cases a skipped stretch runs up to the next CR LF that is followed by a quote and a
// star, or to the end of the log. A doubled quote before the star does not count, which keeps a
// forged record inside its value. A lone LF starts no record but still counts in the line numbers.
INSTANTIATE_TEST_SUITE_P(
    Stretches, RecordStartTest,
    testing::Values(
        StretchCase{"a value that holds CR LF and a record's shape stays in its record",
                    "\"* d1\",\"a1\",\"x\r\n\"\"* d2\"\",\"\"a2\"\"\"\r\n" + Whole,
                    {{1, 2, Record, {"* d1", "a1", "x\r\n\"* d2\",\"a2\""}}, At(WholeRead, 3, 3)}},
        StretchCase{"a line cut by a crash takes the whole line written after it on the same "
                    "line, and its value's forged record with it",
                    "\"* d1\",\"a1\",\"Cu\"* d2\",\"a2\",\"x\r\n* d3,a3\r\n\"\r\n" + Whole,
                    {{1, 3, reading::CsvProblem::UndoubledQuote, {}}, At(WholeRead, 4, 4)}},
        StretchCase{"an unclosed quote runs to the next line start, not to the next LF",
                    "\"* d1\",\"open\r\nx\",\"y\r\n" + Whole,
                    {{1, 2, reading::CsvProblem::UndoubledQuote, {}}, At(WholeRead, 3, 3)}},
        StretchCase{"unquoted fields are no record",
                    "\"* d1\",a1\r\n" + Whole,
                    {{1, 1, reading::CsvProblem::UnquotedField, {}}, At(WholeRead, 2, 2)}},
        StretchCase{"a lone LF ends no line",
                    "\"* d1\",\"a1\"\n\"* d2\",\"a2\"\r\n" + Whole,
                    {{1, 2, reading::CsvProblem::BadLineEnd, {}}, At(WholeRead, 3, 3)}},
        StretchCase{"no record starts without the quoted date",
                    "\"d1\",\"a1\"\r\n* d2,\"a2\"\r\n\" * d3\"\r\n" + Whole,
                    {{1, 3, reading::CsvProblem::NoDate, {}}, At(WholeRead, 4, 4)}},
        StretchCase{"empty lines are one stretch",
                    "\r\n\r\n\r\n" + Whole,
                    {{1, 3, reading::CsvProblem::EmptyLine, {}}, At(WholeRead, 4, 4)}},
        StretchCase{
            "one empty line",
            Whole + "\r\n" + Whole,
            {At(WholeRead, 1, 1), {2, 2, reading::CsvProblem::EmptyLine, {}}, At(WholeRead, 3, 3)}},
        StretchCase{"a lone LF then a record: no CR LF, so no record start",
                    "\n" + Whole,
                    {{1, 2, reading::CsvProblem::NoDate, {}}}},
        StretchCase{"a record start cut at the end of the log",
                    Whole + "\"*",
                    {At(WholeRead, 1, 1), {2, 2, reading::CsvProblem::NoLineEnd, {}}}},
        StretchCase{"garbage at the end runs to the end",
                    Whole + "x\r\ny\r\n",
                    {At(WholeRead, 1, 1), {2, 3, reading::CsvProblem::NoDate, {}}}}));

TEST(LogReader, EmptyLogHasNoLine) {
    EXPECT_TRUE(ReadAll("", 10).empty());
}

TEST(LogReader, LineThatNeverEndsIsSkippedAsOne) {
    // An opening quote that nothing closes for 8 MB, then a good line: the
    // reader's buffer is a fixed 128 KiB, so the line must be passed over
    // as it streams by, never held.
    const std::size_t junk = 8 * 1024 * 1024;
    // The leading CR LF ends the junk line; the rest is the good record.
    const std::string tail = "\r\n\"* d\",\"a\"\r\n";
    std::size_t produced = 0;
    reading::LogReader reader;
    // Makes the bytes as they are asked for, with produced as the position in the whole log; once
    // all are out, n stays 0 and the log ends.
    reader.Read = [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        std::size_t n = 0;
        for (; n < size && produced < junk + tail.size(); ++n, ++produced) {
            // A real record start comes first, so the line is skipped for its length and not for a
            // missing date.
            buffer[n] = produced < 3      ? "\"* "[produced]
                        : produced < junk ? 'x'
                                          : tail[produced - junk];
        }
        return n;
    };
    reading::LogLine line;
    ASSERT_TRUE(reading::NextLogLine(reader, line));
    EXPECT_EQ(line.LineNumber, 1u);
    EXPECT_EQ(line.LastLineNumber, 1u);
    EXPECT_EQ(line.Problem, reading::CsvProblem::TooLong);
    ASSERT_TRUE(reading::NextLogLine(reader, line));
    EXPECT_EQ(line.LineNumber, 2u);
    EXPECT_EQ(line.Problem, reading::CsvProblem::None);
    EXPECT_EQ(reader.Fields.Values, (std::vector<std::string_view>{"* d", "a"}));
    EXPECT_FALSE(reading::NextLogLine(reader, line));
}

TEST(LogReader, ReadFailureEndsTheLog) {
    const std::string start = "\"* d\",\"a\"\r\n\"* d2\",";
    bool given = false;
    reading::LogReader reader;
    reader.Read = [&](char* buffer, std::size_t) -> std::optional<std::size_t> {
        if (given) {
            // No value means that the read failed, whereas 0 would mean the end of the log.
            return std::nullopt;
        }
        given = true;
        std::memcpy(buffer, start.data(), start.size());
        return start.size();
    };
    reading::LogLine line;
    ASSERT_TRUE(reading::NextLogLine(reader, line));
    EXPECT_EQ(reader.Fields.Values, (std::vector<std::string_view>{"* d", "a"}));
    // The second record, cut short by the failure, is not reported as a line without an end: the
    // log just stops, and ReadFailed tells why.
    EXPECT_FALSE(reading::NextLogLine(reader, line));
    EXPECT_TRUE(reader.ReadFailed);
}

}  // namespace

}  // namespace report
