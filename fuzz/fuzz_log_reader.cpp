// The report's reader of the visit log, on any log bytes:
//  - what it reads does not depend on how the bytes arrive: the same log
//    handed over in pieces of different sizes reads the same;
//  - a line the quiz program writes (its own field writer, a date text
//    beginning "* ") reads back exactly as itself after any bytes that end
//    a line, and no record ever starts inside it;
//  - no markup from the log reaches the HTML report: swapping every < of
//    the log for another byte leaves the count of < in the page unchanged;
//  - the CSV rows held back for the counted column come out whole.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "form/visit_line.hpp"
#include "fuzz/fuzz_target.hpp"
#include "report/engine/engine.hpp"
#include "report/formats/csv_export.hpp"
#include "report/formats/report_writers.hpp"
#include "report/reading/log_reader.hpp"

// Fed to the report's own reader, by its own names.
using namespace report;

namespace {

struct ReadLine {
    std::size_t LineNumber = 0;
    std::size_t LastLineNumber = 0;
    reading::CsvProblem Problem = reading::CsvProblem::None;
    std::vector<std::string> Fields;

    bool operator==(const ReadLine&) const = default;
};

reading::ReadLogBytes PiecesOf(std::string_view log, std::size_t piece, std::size_t& offset) {
    return [log, piece, &offset](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        const std::size_t n = std::min({size, piece, log.size() - offset});
        std::memcpy(buffer, log.data() + offset, n);
        offset += n;
        return n;
    };
}

std::vector<ReadLine> ReadLines(std::string_view log, std::size_t piece) {
    std::size_t offset = 0;
    reading::LogReader reader;
    reader.Read = PiecesOf(log, piece, offset);
    std::vector<ReadLine> lines;
    reading::LogLine line;
    while (reading::NextLogLine(reader, line)) {
        lines.push_back({line.LineNumber, line.LastLineNumber, line.Problem,
                         line.Problem == reading::CsvProblem::None
                             ? std::vector<std::string>(reader.Fields.Values.begin(),
                                                        reader.Fields.Values.end())
                             : std::vector<std::string>{}});
    }
    FUZZ_REQUIRE(!reader.ReadFailed);
    FUZZ_REQUIRE(offset == log.size());
    return lines;
}

std::size_t CountOf(std::string_view bytes, char c) {
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), c));
}

std::string HtmlReportOf(std::string_view log) {
    std::size_t offset = 0;
    const std::array<engine::LogInput, 1> logs{
        engine::LogInput{{"memo.txt", "memo.txt"}, PiecesOf(log, reading::ReadPieceBytes, offset)}};
    auto html_file = std::make_unique<formats::MemoryDraft>();
    const formats::MemoryDraft& html = *html_file;
    // The CSV rows' scratch read back in small pieces.
    auto csv_file = std::make_unique<formats::MemoryDraft>();
    const formats::MemoryDraft& csv = *csv_file;
    std::vector<std::unique_ptr<formats::ReportWriter>> writers;
    writers.push_back(std::make_unique<formats::TextWriter>([](std::string_view) { return true; },
                                                            reading::Utf8ReaderCharset()));
    // The page's rows wait in a scratch read back in small pieces too.
    writers.push_back(std::make_unique<formats::HtmlWriter>(
        std::make_unique<formats::MemoryDraft>(7), std::move(html_file), "report.html"));
    writers.push_back(std::make_unique<formats::CsvWriter>(
        std::make_unique<formats::MemoryDraft>(5), std::move(csv_file), "report.csv"));
    model::StudentBook book;
    const engine::ReportOutcome outcome =
        engine::WriteReports(logs, engine::ReportOptions{}, writers, book);
    FUZZ_REQUIRE(!outcome.ReadFailed);
    const formats::WriteBytes no_message = [](std::string_view) { return false; };
    for (const std::unique_ptr<formats::ReportWriter>& writer : writers) {
        FUZZ_REQUIRE(writer->Finish(true, book, no_message));
    }
    // The CSV rows wait in the scratch as whole records, whatever the log.
    FUZZ_REQUIRE(csv.Placed() && csv.Bytes().starts_with(formats::CsvHead()));
    FUZZ_REQUIRE(html.Placed());
    return html.Bytes();
}

void CheckPiecesDoNotMatter(std::string_view bytes) {
    const std::vector<ReadLine> whole = ReadLines(bytes, reading::ReadPieceBytes);
    for (const std::size_t piece : std::array<std::size_t, 4>{1, 2, 3, 61}) {
        FUZZ_REQUIRE(ReadLines(bytes, piece) == whole);
    }
}

// The input up to its first zero byte is garbage; what follows, cut at
// each byte 1, gives the values of a visit line written after it.
void CheckWrittenLineReadsBack(std::string_view bytes) {
    const std::size_t zero = bytes.find('\0');
    const std::string_view garbage = bytes.substr(0, zero);
    std::string_view rest = zero == std::string_view::npos ? bytes : bytes.substr(zero + 1);
    std::vector<std::string> values{"* " + std::string(rest.substr(0, rest.find('\1')))};
    while (rest.find('\1') != std::string_view::npos) {
        rest.remove_prefix(rest.find('\1') + 1);
        values.emplace_back(rest.substr(0, rest.find('\1')));
    }
    std::string line;
    for (const std::string& value : values) {
        AppendLogField(line, value);
    }
    line += LogLineEnd;

    const std::string log = std::string(garbage) + "\r\n" + line + std::string(garbage);
    const std::size_t first = CountOf(garbage, '\n') + 2;
    const std::size_t last = first + CountOf(line, '\n') - 1;
    bool found = false;
    for (const ReadLine& read : ReadLines(log, 7)) {
        if (read.LineNumber == first) {
            FUZZ_REQUIRE(read.Problem == reading::CsvProblem::None);
            FUZZ_REQUIRE(read.Fields == values);
            FUZZ_REQUIRE(read.LastLineNumber == last);
            found = true;
        }
        // A value never becomes a record, nor a part of one.
        FUZZ_REQUIRE(read.LineNumber <= first || read.LineNumber > last);
    }
    FUZZ_REQUIRE(found);
}

void CheckNoMarkupReachesTheHtml(std::string_view bytes) {
    std::string defused(bytes);
    std::replace(defused.begin(), defused.end(), '<', 'z');
    FUZZ_REQUIRE(CountOf(HtmlReportOf(bytes), '<') == CountOf(HtmlReportOf(defused), '<'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckPiecesDoNotMatter(bytes);
    CheckWrittenLineReadsBack(bytes);
    CheckNoMarkupReachesTheHtml(bytes);
    return 0;
}
