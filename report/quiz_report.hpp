// The whole command: quiz-report [OPTIONS] [LOG...].
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/log_reader.hpp"
#include "report/reader_text.hpp"
#include "report/report_arguments.hpp"
#include "report/report_rows.hpp"
#include "report/report_writers.hpp"
#include "report/students.hpp"

constexpr int ReportDone = 0;
constexpr int ReportFailed = 1;  // a log or an output could not be used
constexpr int ReportUsageError = 2;

// What the reports are made of, besides the logs.
struct ReportOptions {
    AttemptRule Rule = AttemptRule::Last;
    std::optional<std::string> Quiz;   // only this quiz (field 0 as logged)
    std::optional<std::string> Class;  // only this class, folded (FoldedName)
    char DecimalSeparator = '.';
    // Gather every quiz and class met, filtered out or not, for the
    // summary (ReportSummary::Seen).
    bool GatherNames = false;
};

struct LogInput {
    LogName Name;
    ReadLogBytes Read;
};

// What reading the logs came to.
struct ReportOutcome {
    bool ReadFailed = false;              // a log could not be read to its end
    std::vector<std::string> UnreadLogs;  // which ones, as given
};

// Reads the logs in turn and feeds every writer the head, each visit and
// skipped stretch, then the summary; the writers are finished by the
// caller. book gathers the students; under Last and Best their chosen
// attempts are counted by the time this returns.
ReportOutcome WriteReports(std::span<const LogInput> logs, const ReportOptions& options,
                           std::span<const std::unique_ptr<ReportWriter>> writers,
                           StudentBook& book);

// What the command needs of the machine it runs on.
struct ReportContext {
    std::string DefaultLogPath;
    char DecimalSeparator = '.';
    ReaderCharset Charset = Utf8ReaderCharset();
    // A text as typed by the reader (a path, a class) as UTF-8.
    std::function<std::string(std::string_view)> ReaderTextToUtf8 = [](std::string_view text) {
        return std::string(text);
    };
};

// Reads the logs named by the arguments, writes the text report to out and,
// with -o and --csv, the HTML report and the CSV file to theirs (each put
// in place only when whole, and never over a log); messages go to err.
// Returns the exit status. Lines that are not visit lines, and submissions
// that cannot be graded, are part of the report and do not make it fail.
int RunQuizReport(std::span<const std::string> arguments, const ReportContext& context,
                  const WriteBytes& out, const WriteBytes& err);
