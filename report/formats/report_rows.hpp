// What the text and the HTML report show of one visit line, and what the
// summaries are made from.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "report/model/students.hpp"
#include "report/reading/quiz_form.hpp"

namespace report::formats {

struct VisitRow {
    std::size_t LogNumber = 0;  // from 1 when several logs are read, else 0
    std::size_t LineNumber = 0;
    std::string_view DateText;
    std::string_view Address;
    std::string_view Quiz;
    std::string_view LastName;
    std::string_view FirstName;
    std::string_view FurtherField;
    std::size_t Attempt = 0;  // the student's attempt number, from 1
    bool Graded = false;
    std::string Mark;          // as the answer page wrote it, when graded
    std::string NoMarkReason;  // when not
};

// A log read, by the name the reader gave it.
struct LogName {
    std::string_view AsGiven;  // in the reader's character set (text report)
    std::string_view Utf8;     // the same as UTF-8 (HTML report, CSV file)
};

// The quizzes and classes the logs hold, whatever the filter left out: what
// a page offers to filter by. Quizzes by name as logged; classes by folded
// name (FoldedName), each as first logged.
struct SeenNames {
    std::set<std::string, std::less<>> Quizzes;
    std::map<std::string, std::string, std::less<>> Classes;
};

// Everything the summaries show. Quizzes come in the order of their names.
struct ReportSummary {
    std::span<const LogName> Logs;
    const model::StudentBook* Book = nullptr;
    const model::ReportTotals* Skipped = nullptr;  // only its skipped lines are used
    std::string_view Note;  // when not empty: a log that could not be read to its end
    char DecimalSeparator = '.';
    bool Filtered = false;            // --quiz or --class left attempts out
    const SeenNames* Seen = nullptr;  // when ReportOptions::GatherNames asked for it
    // The quizzes' forms, to name questions and options by their words;
    // none, or none for a quiz: they are numbered.
    const reading::QuizForms* Forms = nullptr;
};

}  // namespace report::formats
