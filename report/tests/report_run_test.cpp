// The command as a whole, on log files: what the quiz owner sees.
#include "report/cli/quiz_report.hpp"
#include "report/cli/report_arguments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/report_io.hpp"
#include "quiz_version.hpp"

namespace report {

namespace {

namespace fs = std::filesystem;

class ReportRun : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / (std::string("quiz-report-") + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string PathOf(const char* name) const { return (folder / name).string(); }

    std::string WriteFile(const char* name, std::string_view bytes) const {
        const std::string path = PathOf(name);
        auto file = platform::CreateForWriting(path);
        EXPECT_TRUE(file && platform::WriteToFile(*file, bytes) && file->Close());
        return path;
    }

    static std::string ReadFile(const std::string& path) {
        const platform::FileContent content = platform::ReadWholeFile(path.c_str());
        EXPECT_TRUE(content.Opened) << path;
        return content.Bytes;
    }

    int Run(std::vector<std::string> arguments) {
        out.clear();
        err.clear();
        cli::ReportContext context;
        context.DefaultLogPath = PathOf("default-memo.txt");
        return cli::RunQuizReport(
            arguments, context,
            [this](std::string_view bytes) {
                out += bytes;
                return true;
            },
            [this](std::string_view bytes) {
                err += bytes;
                return true;
            });
    }

    fs::path folder;
    std::string out;
    std::string err;
};

bool Has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A visit line as the quiz program writes it.
std::string VisitLine(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) {
        line += line.empty() ? "\"" : ",\"";
        for (const char c : field) {
            line += c == '"' ? "\"\"" : std::string(1, c);
        }
        line += '"';
    }
    return line + "\r\n";
}

const std::vector<std::string> AllRight{"a014", "a021", "a023", "a031", "a036", "a042",
                                        "a045", "a053", "a063", "a072", "a082", "a092",
                                        "a094", "a103", "a105", "a112", "a123", "a134"};

std::vector<std::string> Visit(std::vector<std::string> lead, std::vector<std::string> answers) {
    lead.insert(lead.end(), answers.begin(), answers.end());
    return lead;
}

TEST_F(ReportRun, MissingLogNamesThePathAndFails) {
    const std::string missing = PathOf("no-such-memo.txt");
    EXPECT_EQ(Run({missing, "-o", PathOf("report.html")}), cli::ReportFailed);
    EXPECT_TRUE(Has(err, missing)) << err;
    EXPECT_TRUE(out.empty());
    // An earlier report is not replaced by nothing.
    EXPECT_FALSE(fs::exists(folder / "report.html"));
}

#ifdef _WIN32
// A device name as an output is written in place, never replaced; as a log,
// refused. (The POSIX devices are tried on copies made with mknod, in the
// black-box suite: a regression must never replace the system's own.)
TEST_F(ReportRun, DeviceNamesWrittenInPlaceOrRefused) {
    const std::string log = WriteFile(
        "memo.txt", VisitLine(Visit({"* d", "10.0.0.1", "q", "", "Duval", "Anne", "3B"}, {})));
    EXPECT_EQ(Run({log, "-o", "NUL"}), cli::ReportDone) << err;
    EXPECT_EQ(Run({log, "--csv", "NUL"}), cli::ReportDone) << err;
    EXPECT_EQ(Run({"NUL"}), cli::ReportFailed);
    EXPECT_TRUE(Has(err, "\"NUL\": a device, not a file")) << err;
}
#endif

TEST_F(ReportRun, ControlCharactersOfNamesEscapedInMessages) {
    // A name that would otherwise end the message's line and forge one of
    // its own, or send the terminal an escape sequence.
    const std::string missing = PathOf("memo\nquiz-report: all fine\x1b[2J\t\x7f.txt");
    EXPECT_EQ(Run({missing}), cli::ReportFailed);
    EXPECT_TRUE(Has(err, "memo\\nquiz-report: all fine\\x1b[2J\\t\\x7f.txt\": ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(Run({"--col\rour"}), cli::ReportUsageError);
    EXPECT_TRUE(Has(err, "unknown option --col\\rour\n")) << err;
}

TEST_F(ReportRun, DefaultLogIsThePlatformOne) {
    EXPECT_EQ(Run({}), cli::ReportFailed);
    EXPECT_TRUE(Has(err, PathOf("default-memo.txt"))) << err;
    WriteFile("default-memo.txt", VisitLine(Visit({"* d", "10.0.0.1", "", "", "Duval"}, {})));
    EXPECT_EQ(Run({}), cli::ReportDone) << err;
    EXPECT_TRUE(Has(out, "Duval")) << out;
}

TEST_F(ReportRun, UnreadableLogNamesThePathAndFails) {
    // A folder opens on some systems and then fails to read; either way the
    // owner is told which path.
    const std::string path = PathOf("a-folder");
    fs::create_directories(path);
    EXPECT_EQ(Run({path}), cli::ReportFailed);
    EXPECT_TRUE(Has(err, path)) << err;
}

TEST_F(ReportRun, EmptyLogSaysSo) {
    const std::string log = WriteFile("memo.txt", "");
    const std::string html = PathOf("report.html");
    EXPECT_EQ(Run({log, "-o", html}), cli::ReportDone) << err;
    EXPECT_TRUE(Has(out, "The visit log is empty")) << out;
    const std::string page = ReadFile(html);
    EXPECT_TRUE(Has(page, "The visit log is empty")) << page;
    EXPECT_TRUE(Has(page, "</html>"));
}

TEST_F(ReportRun, CommandLineMistakes) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-o"}, "-o needs a value"},
        {{"memo.txt", "--csv"}, "--csv needs a value"},
        {{"--colour"}, "unknown option --colour"},
        {{"--colour=red"}, "unknown option --colour"},
        {{"-x"}, "unknown option -x"},
        {{"--attempts", "worst"}, "--attempts takes last, best, first or all"},
        {{"-o", "same.out", "--csv", "same.out"}, "names of their own"},
        {{"--xlsx", "same.out", "--students", "same.out"}, "names of their own"},
        {{"memo.txt", "--xlsx"}, "--xlsx needs a value"},
    };
    for (const auto& [arguments, message] : cases) {
        EXPECT_EQ(Run(arguments), cli::ReportUsageError) << message;
        EXPECT_TRUE(Has(err, message)) << err;
        EXPECT_TRUE(Has(err, "usage: quiz-report")) << err;
        EXPECT_TRUE(out.empty()) << message;
    }
    EXPECT_EQ(Run({"--help"}), cli::ReportDone);
    EXPECT_TRUE(Has(out, "usage: quiz-report"));
    EXPECT_TRUE(Has(out, "Exit status"));
    EXPECT_EQ(Run({"--version"}), cli::ReportDone);
    EXPECT_EQ(out, "quiz-report " + std::string(QuizVersion) + "\n");
}

TEST(ParseReportArguments, OptionsAndLogsInAnyOrder) {
    const std::vector<std::string> arguments{
        "a.txt", "--attempts=best", "-",     "--quiz", "geo",   "-o", "r.html", "--class",
        "3e B",  "--csv",           "r.csv", "--",     "-b.txt"};
    const cli::ReportArguments parsed = cli::ParseReportArguments(arguments, "default.txt");
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.LogPaths, (std::vector<std::string>{"a.txt", "-", "-b.txt"}));
    EXPECT_EQ(parsed.HtmlPath, "r.html");
    EXPECT_EQ(parsed.CsvPath, "r.csv");
    EXPECT_EQ(parsed.Quiz, "geo");
    EXPECT_EQ(parsed.Class, "3e B");
    EXPECT_EQ(parsed.Rule, model::AttemptRule::Best);
    // Parsed twice in one process: the scanner starts afresh.
    const cli::ReportArguments bare = cli::ParseReportArguments({}, "default.txt");
    EXPECT_EQ(bare.LogPaths, std::vector<std::string>{"default.txt"});
    EXPECT_EQ(bare.Rule, model::AttemptRule::Last);
    EXPECT_FALSE(bare.HtmlPath);
}

// The workbook where the library is (the POSIX build; its cells are read
// back in workbook_check.py); the Windows build says it has none before
// reading anything, as it does for a compressed log.
TEST_F(ReportRun, WorkbookWrittenOrRefusedWithItsReason) {
    const std::string log = WriteFile(
        "memo.txt", VisitLine(Visit({"* d", "10.0.0.1", "q", "", "Duval", "Anne", "3B"}, {})));
    const std::string book = PathOf("book.xlsx");
#ifdef _WIN32
    EXPECT_EQ(Run({log, "--xlsx", book}), cli::ReportFailed);
    EXPECT_TRUE(Has(err, "--xlsx: this build cannot write .xlsx workbooks")) << err;
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_FALSE(fs::exists(book));
#else
    EXPECT_EQ(Run({log, "--xlsx", book}), cli::ReportDone) << err;
    EXPECT_TRUE(ReadFile(book).starts_with("PK\x03\x04"));  // a zip archive, as .xlsx is
#endif
}

TEST_F(ReportRun, HtmlFileThatCannotBeCreated) {
    const std::string log = WriteFile("memo.txt", "");
    const std::string html = PathOf("no-folder/report.html");
    EXPECT_EQ(Run({log, "-o", html}), cli::ReportFailed);
    EXPECT_TRUE(Has(err, html)) << err;
}

TEST_F(ReportRun, ReportOverTheLogIsRefusedBeforeAnythingIsWritten) {
    const std::string visit = VisitLine(Visit({"* d", "10.0.0.1", "", "", "Duval"}, {}));
    const std::string log = WriteFile("memo.txt", visit);
    std::error_code no_links;
    fs::create_hard_link(log, folder / "hard-link.txt", no_links);
    const std::pair<std::string, std::string> outputs[] = {
        {"the log's own path", log},
        {"a path through the folder itself", (folder / "." / "memo.txt").string()},
        {"a hard link to the log", PathOf("hard-link.txt")},
    };
    for (const auto& [what, output] : outputs) {
        if (what == "a hard link to the log" && no_links) {
            continue;  // a file system without hard links
        }
        EXPECT_EQ(Run({log, "-o", output}), cli::ReportFailed) << what;
        EXPECT_TRUE(Has(err, output)) << what << ": " << err;
        EXPECT_TRUE(out.empty()) << what;
        EXPECT_EQ(ReadFile(log), visit) << what << ": the log was written over";
    }
    // Only the report was created: nothing left over.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
              no_links ? 1 : 2);
}

TEST_F(ReportRun, FailedRunKeepsTheEarlierReportWhole) {
    // A folder opens and then fails to read on POSIX: the report of it would
    // be cut short. On Windows it does not open at all; the earlier report
    // must survive either way, and no temporary file may be left.
    const std::string earlier = WriteFile("report.html", "<p>the earlier report</p>");
    fs::create_directories(folder / "a-folder");
    EXPECT_EQ(Run({PathOf("a-folder"), "-o", earlier}), cli::ReportFailed);
    EXPECT_EQ(ReadFile(earlier), "<p>the earlier report</p>");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(ReportRun, EarlierReportIsReplacedWhole) {
    const std::string log =
        WriteFile("memo.txt", VisitLine(Visit({"* d", "10.0.0.1", "", "", "Duval"}, {})));
    const std::string earlier = WriteFile("report.html", "<p>the earlier report</p>");
    EXPECT_EQ(Run({log, "-o", earlier}), cli::ReportDone) << err;
    const std::string page = ReadFile(earlier);
    EXPECT_TRUE(Has(page, "Duval")) << page;
    EXPECT_FALSE(Has(page, "the earlier report")) << page;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// A class's log with each kind of line the report must cope with.
class ClassLog : public ReportRun {
protected:
    void SetUp() override {
        ReportRun::SetUp();
        std::string log;
        log += VisitLine(Visit(
            {"* 07 Mar 2004 (Dim) 09:05", "10.0.0.7", "", "", "Dupont", "Jean", "3e B"}, AllRight));
        // From an older version: the quotes of the name are not doubled.
        log +=
            "\"* 07 Mar 2004 (Dim) 09:06\",\"10.0.0.8\",\"\",\"\",\"Le \"Grand\"\",\"\",\"3e "
            "B\",\"a014\"\r\n";
        log += VisitLine(Visit({"* 07 Mar 2004 (Dim) 09:07", "10.0.0.9", "", "",
                                "<script>alert(1)</script>", "O'Hara \"Kim\"", "3e\x1A\r\nB"},
                               {"a014", "a021", "a022"}));
        log += VisitLine(
            Visit({"* 07 Mar 2004 (Dim) 09:08", "10.0.0.10", "", "", "Martin", "Luc", "3e B"},
                  {"a014", "ax91"}));
        log += "\r\n";
        log += VisitLine(
            Visit({"* 07 Mar 2004 (Dim) 09:09", "10.0.0.11", "", "", "Petit", "Zo\xe9", "3e B"},
                  {"a014"}));
        path = WriteFile("memo.txt", log);
        html_path = PathOf("report.html");
        ASSERT_EQ(Run({path, "-o", html_path}), cli::ReportDone) << err;
        html = ReadFile(html_path);
    }

    std::string path;
    std::string html_path;
    std::string html;
};

TEST_F(ClassLog, TextListsEverySubmissionAndSkippedLineInLogOrder) {
    const std::size_t dupont = out.find("Dupont");
    const std::size_t skipped = out.find("     2  skipped, not valid CSV: a double quote");
    const std::size_t script = out.find("<script>alert(1\u2026");
    const std::size_t martin = out.find("Martin");
    const std::size_t empty = out.find("     6  skipped, an empty line");
    const std::size_t petit = out.find("Petit");
    ASSERT_NE(dupont, std::string::npos) << out;
    ASSERT_NE(skipped, std::string::npos) << out;
    ASSERT_NE(script, std::string::npos) << out;
    ASSERT_NE(martin, std::string::npos) << out;
    ASSERT_NE(empty, std::string::npos) << out;
    ASSERT_NE(petit, std::string::npos) << out;
    EXPECT_TRUE(dupont < skipped && skipped < script && script < martin && martin < empty &&
                empty < petit)
        << out;
    // The class with byte 26 and a line break spanned lines 3 and 4 of the
    // log: shown on one line of the table.
    EXPECT_TRUE(Has(out, "3e^Z^M\u2026  ")) << out;
    EXPECT_TRUE(Has(out, "no mark: the question number of answer \"ax91\" (field 6)")) << out;
    EXPECT_TRUE(Has(out, "Zo\u00e9")) << out;
}

TEST_F(ClassLog, SummaryFigures) {
    // Marks: 21 (all right), 2 (a014 a021 a022: 1.5 points, 1.76 on
    // twenty), 1 (a014: 1.18); Martin has no mark.
    EXPECT_TRUE(Has(out,
                    "Students        4\n  Attempts        4 (3 with a mark, 1 without)\n"
                    "  Counted         4 (3 with a mark, 1 without), the last attempt"))
        << out;
    EXPECT_TRUE(Has(out, "Skipped lines   2: lines 2, 6")) << out;
    EXPECT_TRUE(Has(out, "Mean mark       8.0")) << out;
    EXPECT_TRUE(Has(out, "Median mark     2.0")) << out;
    EXPECT_TRUE(Has(out, "Lowest mark     1.0")) << out;
    EXPECT_TRUE(Has(out, "Highest mark    21.0")) << out;
    // Question 1: all three gave 4, and got it fully right; question 2: one
    // gave 1 and 3, one gave 1 and 2.
    EXPECT_TRUE(Has(
        out, "\n           1     0     0     0    3*     0     0     0     0      0   3 (100%)\n"))
        << out;
    EXPECT_TRUE(Has(
        out, "\n           2    2*     1    1*     0     0     0     0     0      0   1 (33%)\n"))
        << out;
}

TEST_F(ClassLog, HtmlIsSelfContainedAndEscapesTheLog) {
    // UTF-8, the log's Windows-1252 bytes converted: é is C3 A9.
    EXPECT_TRUE(Has(html, "<meta charset=\"utf-8\">"));
    EXPECT_FALSE(Has(html, "<script")) << "a name from the log ran as markup";
    EXPECT_TRUE(Has(html, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(Has(html, "O&#39;Hara &quot;Kim&quot;"));
    EXPECT_TRUE(Has(html, "3e&#x241A;&#x240D;&#x240A;B"));
    EXPECT_TRUE(Has(html, "Zo\xc3\xa9"));
    EXPECT_FALSE(Has(html, "Zo\xe9<"));
    for (const char* external : {"src=", "http:", "https:", "url(", "@import", "<link"}) {
        EXPECT_FALSE(Has(html, external)) << external;
    }
    EXPECT_TRUE(Has(html, "<svg"));
    EXPECT_TRUE(Has(html, "no mark: the question number of answer &quot;ax91&quot;"));
    EXPECT_TRUE(Has(html, "skipped, not valid CSV"));
    EXPECT_TRUE(Has(html, "</html>\n"));
}

TEST_F(ClassLog, HtmlPutsTheSummaryBeforeTheAttempts) {
    // A teacher reads the figures first; every attempt follows, after the
    // last quiz's section, however many rows there are.
    const std::size_t summary = html.find("<h2 id=\"summary\">");
    const std::size_t last_section = html.rfind("<section class=\"quiz\"");
    const std::size_t attempts = html.find("<h2 id=\"submissions\">");
    const std::size_t first_row = html.find("<td class=\"when\">");
    ASSERT_NE(summary, std::string::npos);
    ASSERT_NE(last_section, std::string::npos);
    EXPECT_LT(summary, last_section);
    EXPECT_LT(last_section, attempts);
    EXPECT_LT(attempts, first_row);
    EXPECT_EQ(html.find("<td class=\"when\">", html.find("</table>", attempts)), std::string::npos)
        << "a row outside the attempts' table";
}

TEST_F(ClassLog, HistogramHasOneBarPerMarkGiven) {
    // Marks 0 to 21 along the axis; bars for 1, 2 and 21.
    std::size_t bars = 0;
    for (std::size_t at = html.find("<rect class=\"bar\""); at != std::string::npos;
         at = html.find("<rect class=\"bar\"", at + 1)) {
        ++bars;
    }
    EXPECT_EQ(bars, 3u);
    EXPECT_TRUE(Has(html, "<title>1 with 1</title>"));
    EXPECT_TRUE(Has(html, "<title>1 with 2</title>"));
    EXPECT_TRUE(Has(html, "<title>1 with 21</title>"));
    EXPECT_TRUE(Has(html, ">21</text>"));
    EXPECT_FALSE(Has(html, ">22+</text>"));
}

TEST_F(ReportRun, MarksAboveTheTopShareOnePlace) {
    // One answer sent 60 times over: 120 half points, mark 71.
    std::vector<std::string> answers(60, "a014");
    const std::string log =
        WriteFile("memo.txt", VisitLine(Visit({"* d", "a", "", "", "Repeat", "", ""}, answers)));
    EXPECT_EQ(Run({log, "-o", PathOf("report.html")}), cli::ReportDone) << err;
    EXPECT_TRUE(Has(out, "71.0")) << out;
    EXPECT_TRUE(Has(out, "22+ | " + std::string(50, '#') + " 1\n")) << out;
    EXPECT_TRUE(Has(ReadFile(PathOf("report.html")), ">22+</text>"));
}

TEST_F(ReportRun, LogStaysOpenToTheQuizProgramWhileRead) {
    // The quiz program appends while a report reads, and the other way
    // round: neither may lock the other out.
    const std::string log = WriteFile("memo.txt", "");
    const auto reading = platform::OpenForReading(log).File;
    ASSERT_TRUE(reading);
    auto appending = platform::OpenForAppend(log);
    ASSERT_TRUE(appending) << "the quiz program could not log a visit during a report";
    // A second run between its open and its append: still holding the log.
    const auto about_to_append = platform::OpenForAppend(log);
    ASSERT_TRUE(about_to_append);
    EXPECT_TRUE(platform::AppendWhole(std::move(*appending), "\"d\",\"a\"\r\n"));
    const auto reading_too = platform::OpenForReading(log).File;
    EXPECT_TRUE(reading_too) << "a report could not read while a visit is logged";
    char buffer[64];
    EXPECT_EQ(platform::ReadSome(*reading, buffer, sizeof buffer), std::optional<std::size_t>(9));
}

}  // namespace

}  // namespace report
