// The whole command: quiz-report [OPTIONS] [LOG...].
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/engine/engine.hpp"
#include "report/reading/reader_text.hpp"

namespace report::cli {

constexpr int ReportDone = 0;
constexpr int ReportFailed = 1;  // a log or an output could not be used
constexpr int ReportUsageError = 2;

// What the command needs of the machine it runs on.
struct ReportContext {
    std::string DefaultLogPath;
    char DecimalSeparator = '.';
    reading::ReaderCharset Charset = reading::Utf8ReaderCharset();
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
                  const formats::WriteBytes& out, const formats::WriteBytes& err);

}  // namespace report::cli
