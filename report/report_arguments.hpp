// quiz-report's command line: quiz-report [OPTIONS] [LOG...].
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/students.hpp"

// The log name that stands for standard input.
constexpr std::string_view StandardInputName = "-";

struct ReportArguments {
    std::vector<std::string> LogPaths;  // in the order given; "-" is standard input
    std::optional<std::string> HtmlPath;
    std::optional<std::string> CsvPath;
    std::optional<std::string> ItemsPath;  // the item analysis CSV
    std::optional<std::string> Quiz;       // as typed, in the reader's character set
    std::optional<std::string> Class;      // likewise
    AttemptRule Rule = AttemptRule::Last;
    bool Help = false;
    bool Version = false;
    std::string Error;  // not empty: the command line is wrong, and why
};

// The rule named as --attempts and the results page take it: last, best
// or all; empty for any other name.
std::optional<AttemptRule> AttemptRuleNamed(std::string_view name);
std::string_view AttemptRuleName(AttemptRule rule);

// default_log_path is taken when the command line names no log.
ReportArguments ParseReportArguments(std::span<const std::string> arguments,
                                     std::string_view default_log_path);

// A name given on the command line as a message shows it: each control
// character as an escape (\n, \t, \x1b), so that a file name holding a
// line end cannot forge a line of the messages, nor an escape sequence work
// the terminal. Every other byte stays as given (a Windows path keeps its
// backslashes).
std::string Shown(std::string_view given);

// A path or a value as a message quotes it: shown, between double quotes.
std::string Quoted(std::string_view text);
