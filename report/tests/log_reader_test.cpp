#include "report/log_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ReadLine {
    std::size_t LineNumber;
    CsvProblem Problem;
    std::vector<std::string> Fields;  // of a record

    bool operator==(const ReadLine&) const = default;
};

void PrintTo(const ReadLine& line, std::ostream* os) {
    *os << "line " << line.LineNumber << " problem " << static_cast<int>(line.Problem) << " ("
        << line.Fields.size() << " fields)";
}

// Reads the whole log, handed over at most piece bytes at a time.
std::vector<ReadLine> ReadAll(const std::string& log, std::size_t piece) {
    std::size_t offset = 0;
    LogReader reader;
    reader.Read = [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        const std::size_t n = std::min({size, piece, log.size() - offset});
        std::memcpy(buffer, log.data() + offset, n);
        offset += n;
        return n;
    };
    std::vector<ReadLine> lines;
    LogLine line;
    while (NextLogLine(reader, line)) {
        lines.push_back(
            {line.LineNumber, line.Problem,
             line.Problem == CsvProblem::None ? reader.Fields : std::vector<std::string>{}});
    }
    EXPECT_FALSE(reader.ReadFailed);
    return lines;
}

TEST(LogReader, RecordsAndSkippedLinesWhateverThePieces) {
    const std::string log =
        "\"d1\",\"a1\",\"x\",\"y\",\"z\"\r\n"
        "\"d2\",\"a2\",\"say \"\"hi\"\"\",\"b\"\r\n"
        "\"d3\",\"a3\",\"two\r\nlines\",\"c\"\r\n"
        // An older version's line: the quotes of the value are not doubled.
        "\"d4\",\"a4\",\"old \"quote\" here\",\"c\"\r\n"
        "\"d5\",\"a5\",\"\x1A\"\r\n"
        // A lone undoubled quote reads as an escaped one and runs on into
        // the next line; that next line must still be read.
        "\"d6\",\"a6\",\"\"\"\r\n"
        "\"d7\",\"a7\"\r\n"
        "\"d8\",\"a8\"";
    const std::vector<ReadLine> expected{
        {1, CsvProblem::None, {"d1", "a1", "x", "y", "z"}},
        {2, CsvProblem::None, {"d2", "a2", "say \"hi\"", "b"}},
        {3, CsvProblem::None, {"d3", "a3", "two\r\nlines", "c"}},
        {5, CsvProblem::UndoubledQuote, {}},
        {6, CsvProblem::None, {"d5", "a5", "\x1A"}},
        {7, CsvProblem::UndoubledQuote, {}},
        {8, CsvProblem::None, {"d7", "a7"}},
        {9, CsvProblem::NoLineEnd, {}},
    };
    for (std::size_t piece = 1; piece <= log.size() + 1; ++piece) {
        ASSERT_EQ(ReadAll(log, piece), expected) << "pieces of " << piece << " bytes";
    }
}

TEST(LogReader, EmptyLogHasNoLine) {
    EXPECT_TRUE(ReadAll("", 10).empty());
}

TEST(LogReader, LineThatNeverEndsIsSkippedInBoundedMemory) {
    // An opening quote that nothing closes for 8 MB, then a good line.
    const std::size_t junk = 8 * 1024 * 1024;
    const std::string tail = "\r\n\"d\",\"a\"\r\n";
    std::size_t produced = 0;
    std::size_t largest_buffer = 0;
    LogReader reader;
    reader.Read = [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        largest_buffer = std::max(largest_buffer, reader.Buffer.capacity());
        std::size_t n = 0;
        for (; n < size && produced < junk + tail.size(); ++n, ++produced) {
            buffer[n] = produced == 0 ? '"' : produced < junk ? 'x' : tail[produced - junk];
        }
        return n;
    };
    LogLine line;
    ASSERT_TRUE(NextLogLine(reader, line));
    EXPECT_EQ(line.LineNumber, 1u);
    EXPECT_EQ(line.Problem, CsvProblem::TooLong);
    ASSERT_TRUE(NextLogLine(reader, line));
    EXPECT_EQ(line.LineNumber, 2u);
    EXPECT_EQ(line.Problem, CsvProblem::None);
    EXPECT_EQ(reader.Fields, (std::vector<std::string>{"d", "a"}));
    EXPECT_FALSE(NextLogLine(reader, line));
    EXPECT_LE(largest_buffer, 4 * (MaxRecordBytes + ReadPieceBytes));
}

TEST(LogReader, ReadFailureEndsTheLog) {
    const std::string start = "\"d\",\"a\"\r\n\"d2\",";
    bool given = false;
    LogReader reader;
    reader.Read = [&](char* buffer, std::size_t) -> std::optional<std::size_t> {
        if (given) {
            return std::nullopt;
        }
        given = true;
        std::memcpy(buffer, start.data(), start.size());
        return start.size();
    };
    LogLine line;
    ASSERT_TRUE(NextLogLine(reader, line));
    EXPECT_EQ(reader.Fields, (std::vector<std::string>{"d", "a"}));
    EXPECT_FALSE(NextLogLine(reader, line));
    EXPECT_TRUE(reader.ReadFailed);
}

}  // namespace
