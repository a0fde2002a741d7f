// The whole command: quiz-report [LOG] [-o report.html].
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/log_reader.hpp"

// Takes bytes for standard output or standard error; false when they could
// not all be written.
using WriteBytes = std::function<bool(std::string_view bytes)>;

struct ReportArguments {
    std::string LogPath;
    std::optional<std::string> HtmlPath;
    bool Help = false;
    std::string Error;  // not empty: the command line is wrong, and why
};

// default_log_path is taken when the command line names no log.
ReportArguments ParseReportArguments(std::span<const std::string> arguments,
                                     std::string_view default_log_path);

constexpr int ReportDone = 0;
constexpr int ReportFailed = 1;  // the log or an output could not be used
constexpr int ReportUsageError = 2;

// What writing the reports of one log came to.
struct ReportOutcome {
    bool ReadFailed = false;  // the log could not be read to its end
    bool TextFailed = false;
    bool HtmlFailed = false;
};

// Reads the log through read, writes the text report to text and, when
// html is given, the HTML report to it, both in pieces. log_name is the
// log's name as both reports show it.
ReportOutcome WriteReports(const ReadLogBytes& read, std::string_view log_name,
                           char DecimalSeparator, const WriteBytes& text, const WriteBytes* html);

// Reads the log named by the arguments, writes the text report to out and,
// with -o, the HTML report to its file (put in place only when whole, and
// never over the log itself); messages go to err. Returns the
// exit status. Lines that are not visit lines, and submissions that cannot
// be graded, are part of the report and do not make it fail.
int RunQuizReport(std::span<const std::string> arguments, std::string_view default_log_path,
                  char DecimalSeparator, const WriteBytes& out, const WriteBytes& err);
