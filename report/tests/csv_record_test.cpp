/*
 * Checks ParseCsvRecord on whole, damaged and cut records. A whole record must give its fields and
 * the bytes it took, a damaged one Invalid with the problem, and a cut one NeedMore. The flag
 * passed with the bytes says whether the log ends there, and so decides between waiting and
 * refusing when a record stops short. Two tables hold cases written by hand, and the last test
 * builds records of growing length to move the fields across the parser's blocks.
 */
#include "report/reading/csv_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace report {

namespace {

using Fields = std::vector<std::string>;

struct RecordCase {
    const char* What;
    std::string Bytes;
    Fields Expected;
    std::size_t Length;  // bytes taken, line end included
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in place
// of its raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.What;
}

class CompleteRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(CompleteRecordTest, ReadsFieldsAndLength) {
    const RecordCase& c = GetParam();
    // What follows the record must not change it.
    for (const std::string& after : {std::string(), std::string("\"next\",\"x\"\r\n")}) {
        // Leftovers from an earlier record: the parser must replace them, not add to them. The
        // case with a single field would show any of the four that stayed.
        reading::CsvFields fields{{"stale", "stale", "stale", "stale"}, "stale"};
        const std::string bytes = c.Bytes + after;
        // The end of the log is announced even when another record follows: a record with its own
        // CR LF is complete either way.
        const reading::CsvParse parse = reading::ParseCsvRecord(bytes, true, fields);
        // Stops here on failure, since the fields of an unfinished parse have nothing to be
        // compared with.
        ASSERT_EQ(parse.Status, reading::CsvStatus::Complete) << c.What;
        EXPECT_EQ(parse.Length, c.Length) << c.What;
        EXPECT_EQ(Fields(fields.Values.begin(), fields.Values.end()), c.Expected) << c.What;
    }
}

// Lengths count the bytes as written, quotes and line end included. In the first case the fields
// take 27, 10 and 3 bytes with their quotes, two commas and CR LF add 4: 44. In the second, each
// doubled quote counts as two bytes: 12 + 1 + 4 + 2 = 19.
INSTANTIATE_TEST_SUITE_P(
    Records, CompleteRecordTest,
    testing::Values(
        RecordCase{"quoted fields",
                   "\"* 07 Mar 2004 (Dim) 09:05\",\"10.0.0.7\",\"1\"\r\n",
                   {"* 07 Mar 2004 (Dim) 09:05", "10.0.0.7", "1"},
                   44},
        RecordCase{"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"\r\n", {"say \"hi\"", "\""}, 19},
        // Fields read as they stand and fields rewritten without their
        // doubled quotes, in turn: each must keep its own bytes.
        RecordCase{"plain and doubled quotes mixed",
                   R"("a","a ""quoted"" word here","b","x""y, and a longer tail","""")"
                   "\r\n",
                   {"a", "a \"quoted\" word here", "b", "x\"y, and a longer tail", "\""},
                   65},
        RecordCase{
            "CR LF and a comma inside quotes", "\"a\r\nb\",\"x,y\"\r\n", {"a\r\nb", "x,y"}, 14},
        RecordCase{"byte 26 inside a value", "\"a\x1A\",\"\x1A\"\r\n", {"a\x1A", "\x1A"}, 10},
        RecordCase{"empty fields", "\"\",\"\",\"\"\r\n", {"", "", ""}, 10},
        RecordCase{
            "Windows-1252 bytes unchanged", "\"\xe9l\xe8ve\x80\"\r\n", {"\xe9l\xe8ve\x80"}, 10}));

// AtEnd is true when the log stops after Bytes. It can change the verdict on the same bytes: a
// record stopping after a comma is Invalid with NoLineEnd at the end of the log, but NeedMore
// before it.
struct BadCase {
    const char* What;
    std::string Bytes;
    bool AtEnd;
    reading::CsvStatus Status;
    reading::CsvProblem Problem;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.What;
}

class IncompleteRecordTest : public testing::TestWithParam<BadCase> {};

// Only the status and the problem are compared; what an unfinished record leaves in the fields is
// not part of the check.
TEST_P(IncompleteRecordTest, TellsWhy) {
    const BadCase& c = GetParam();
    reading::CsvFields fields;
    const reading::CsvParse parse = reading::ParseCsvRecord(c.Bytes, c.AtEnd, fields);
    EXPECT_EQ(parse.Status, c.Status) << c.What;
    EXPECT_EQ(parse.Problem, c.Problem) << c.What;
}

// A closing quote is judged by the byte after it. In the undoubled cases the quote before hi is
// followed by h, which is neither a quote, a comma nor a CR, so the record is refused whether or
// not more bytes may come. When the quote is the last byte so far, it may still be half of a
// doubled one, and the parser has to wait.
INSTANTIATE_TEST_SUITE_P(
    Problems, IncompleteRecordTest,
    testing::Values(
        // What older versions wrote for a value holding a double quote.
        BadCase{"undoubled quote inside a quoted field", "\"d\",\"say \"hi\"\"\r\n", true,
                reading::CsvStatus::Invalid, reading::CsvProblem::UndoubledQuote},
        BadCase{"undoubled quote, more bytes to come", "\"d\",\"say \"hi\"\"\r\n", false,
                reading::CsvStatus::Invalid, reading::CsvProblem::UndoubledQuote},
        // The quiz program quotes every field and ends every line with CR LF:
        // anything else is no line of its own.
        BadCase{"unquoted first field", "d,\"a\"\r\n", false, reading::CsvStatus::Invalid,
                reading::CsvProblem::UnquotedField},
        BadCase{"empty unquoted field", "\"d\",,\"a\"\r\n", false, reading::CsvStatus::Invalid,
                reading::CsvProblem::UnquotedField},
        BadCase{"an empty line", "\r\n", false, reading::CsvStatus::Invalid,
                reading::CsvProblem::UnquotedField},
        BadCase{"CR after a field without LF", "\"a\"\rb\r\n", true, reading::CsvStatus::Invalid,
                reading::CsvProblem::BadLineEnd},
        BadCase{"lone LF after a field", "\"a\",\"b\"\n", false, reading::CsvStatus::Invalid,
                reading::CsvProblem::BadLineEnd},
        BadCase{"log ends after a comma", "\"a\",", true, reading::CsvStatus::Invalid,
                reading::CsvProblem::NoLineEnd},
        BadCase{"log ends inside quotes", "\"a\",\"b", true, reading::CsvStatus::Invalid,
                reading::CsvProblem::UnclosedQuote},
        BadCase{"log ends before the line end", "\"a\",\"b\"", true, reading::CsvStatus::Invalid,
                reading::CsvProblem::NoLineEnd},
        BadCase{"log ends between CR and LF", "\"a\"\r", true, reading::CsvStatus::Invalid,
                reading::CsvProblem::NoLineEnd},
        // Cut anywhere, a record waits for its next bytes.
        BadCase{"cut inside quotes", "\"a\",\"b", false, reading::CsvStatus::NeedMore,
                reading::CsvProblem::None},
        BadCase{"cut after a quote: doubled or closing?", "\"a\",\"b\"", false,
                reading::CsvStatus::NeedMore, reading::CsvProblem::None},
        BadCase{"cut after a comma", "\"a\",", false, reading::CsvStatus::NeedMore,
                reading::CsvProblem::None},
        BadCase{"cut between CR and LF", "\"a\"\r", false, reading::CsvStatus::NeedMore,
                reading::CsvProblem::None},
        BadCase{"nothing yet", "", false, reading::CsvStatus::NeedMore,
                reading::CsvProblem::None}));

// The fields are read 64 bytes of quotes at a time: every field must come
// back whole wherever it starts and ends against those blocks, short or
// long, with doubled quotes or not, and a record cut anywhere must wait.
TEST(CsvRecord, FieldsOfEveryLengthAcrossTheQuoteBlocks) {
    // With lengths 0 to 70 the plain record grows from 49 bytes, less than one block, to 889, so
    // quotes fall at many places within a block and the longest fields are longer than a block.
    for (std::size_t length = 0; length <= 70; ++length) {
        for (const bool doubled : {false, true}) {
            Fields expected;
            std::string bytes;
            for (std::size_t k = 0; k < 12; ++k) {
                // Each field has its own letter, a to l, so that a swapped or shifted field shows.
                // The k % 3 makes neighbours differ in length, so their starts are not evenly
                // spaced.
                std::string value(length + k % 3, static_cast<char>('a' + k));
                // Fields 1, 5 and 9 get a quote in their middle and the others stay plain, so both
                // kinds follow each other in one record. At length 0 field 9 is empty and has no
                // byte to replace.
                if (doubled && !value.empty() && k % 4 == 1) {
                    value[value.size() / 2] = '"';
                }
                expected.push_back(value);
                // Only the first field finds bytes empty, so a comma goes before each of the
                // others and none after the last.
                bytes += bytes.empty() ? "\"" : ",\"";
                for (const char c : value) {
                    // The expected value keeps the single quote, while the record holds it
                    // doubled.
                    bytes += c == '"' ? "\"\"" : std::string(1, c);
                }
                bytes += '"';
            }
            bytes += "\r\n";
            const std::string after = bytes + "\"next\",\"x\"\r\n";
            reading::CsvFields fields;
            const reading::CsvParse parse = reading::ParseCsvRecord(after, true, fields);
            ASSERT_EQ(parse.Status, reading::CsvStatus::Complete)
                << length << (doubled ? " doubled" : "");
            // The parser is given the next record as well, so a length that ran on past the first
            // line end would show here.
            EXPECT_EQ(parse.Length, bytes.size()) << length;
            EXPECT_EQ(Fields(fields.Values.begin(), fields.Values.end()), expected) << length;
            // Each proper prefix is tried, from no bytes at all to the record without its final
            // LF. As the log is not said to end, none may be called Invalid, nor Complete before
            // the LF has come.
            for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
                EXPECT_EQ(
                    reading::ParseCsvRecord(std::string_view(bytes).substr(0, cut), false, fields)
                        .Status,
                    reading::CsvStatus::NeedMore)
                    << length << ", cut at " << cut;
            }
        }
    }
}

}  // namespace

}  // namespace report
