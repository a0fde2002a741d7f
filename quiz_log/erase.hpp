// quiz-log erase: a student's lines taken out of the visit logs, on a
// request to erase their data. Each log is rewritten under the lock its
// writers take, into a new file beside it that replaces it whole once
// stored, with the old one's owner, group and mode: readers see the old log
// or the new one, never a part, and a failure leaves the old one as it was.
#pragma once

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "report/reading/reader_text.hpp"

// What the command needs from its surroundings.
struct EraseContext {
    report::reading::ReaderCharset Charset;  // the reader's, for the lines listed
    // A name as typed, as UTF-8.
    std::function<std::string(std::string_view)> ReaderTextToUtf8;
    std::function<void(std::string_view)> WriteOutput;
};

// What ends a run: the message says which file and why.
class EraseFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A command line that cannot be run.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view QuizLogUsage =
    "usage: quiz-log erase --last NAME --first NAME --class NAME [--dry-run] LOG...\n"
    "Takes every line of one student out of the visit logs: the lines whose last\n"
    "name, first name and class are those given, case and blanks around them\n"
    "aside, as quiz-report tells students apart. Every other byte stays as it is.\n"
    "  LOG          a visit log, or a folder: its log and the rotated copies\n"
    "               beside it (memo.txt.1, memo.txt.2.gz, ...)\n"
    "  --dry-run    list the student's lines and count them, change nothing\n"
    "  -h, --help   this help\n"
    "      --version\n"
    "Run as root, it works as the owner of the logs. Exit status: 0 done; 1 a log\n"
    "could not be rewritten (it is left as it was); 2 the command line is wrong.\n";

// Runs the command (the arguments after the program's name); throws
// UsageError or EraseFailure.
void RunQuizLog(std::span<const std::string> arguments, const EraseContext& context);
