// quiz-report's command line: quiz-report [OPTIONS] [LOG...].
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/students.hpp"

namespace report::cli {

// The log name that stands for standard input.
constexpr std::string_view StandardInputName = "-";

struct ReportArguments {
    std::vector<std::string> LogPaths;  // in the order given; "-" is standard input
    std::optional<std::string> HtmlPath;
    std::optional<std::string> CsvPath;
    std::optional<std::string> ItemsPath;     // the item analysis CSV
    std::optional<std::string> StudentsPath;  // one row per student and quiz, CSV
    std::optional<std::string> XlsxPath;      // the three sheets in one workbook
    std::vector<std::string> FormPaths;       // --form, each time it is given
    std::optional<std::string> Quiz;          // as typed, in the reader's character set
    std::optional<std::string> Class;         // likewise
    model::AttemptRule Rule = model::AttemptRule::Last;
    bool Help = false;
    bool Version = false;
    std::string Error;  // not empty: the command line is wrong, and why (English)
    // The same as a message of the catalogs and the value its {} holds (in
    // the reader's set), for the reader's language.
    std::string_view ErrorMessage;
    std::string ErrorValue;
};

// default_log_path is taken when the command line names no log.
ReportArguments ParseReportArguments(std::span<const std::string> arguments,
                                     std::string_view default_log_path);

}  // namespace report::cli
