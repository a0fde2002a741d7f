// The attempts as a CSV file for a spreadsheet: RFC 4180, UTF-8 with a
// byte-order mark (which spreadsheets take as the sign of UTF-8), one row per
// attempt with the answers given to each question, then the points each
// question added to the raw score.
//
// Whether an attempt is counted (the --attempts rule) is known only once
// every log has been read: under "last", any later attempt may take the
// place of this one. So the rows are first written to a scratch file beside
// the CSV file, each with its student and attempt number, and copied into
// the CSV file at the end with the counted column filled in: memory stays
// bounded for a log of any size, standard input included.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grading/grading.hpp"
#include "report/formats/report_rows.hpp"
#include "report/model/students.hpp"
#include "report/model/submission.hpp"
#include "report/reading/log_reader.hpp"

namespace report::formats {

// What every CSV file of the report begins with, and ends each row with.
constexpr std::string_view CsvByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view CsvRowEnd = "\r\n";

// The byte-order mark and the header row.
std::string CsvHead();
// The header row's names, in the language in force: the one home of the
// attempts' column names, for the CSV file and the spreadsheet alike.
std::vector<std::string> AttemptColumnNames();
// A header row of those names: the byte order mark, each name a CSV field.
std::string CsvHeadOf(const std::vector<std::string>& names);

// What a cell that a spreadsheet would read as a formula is written with in
// front, the usual guard: the cell then reads as the text typed.
constexpr std::string_view FormulaGuard = "'";

// True for a cell a spreadsheet would take as a formula (or, in some, as a
// command to run): one that begins with =, +, -, @, a tab or a CR, unless it
// is nothing but a signed number ("-3", "+2.5").
bool ReadsAsFormula(std::string_view cell);

// One field: the guard in front when it reads as a formula; quoted when it
// holds a comma, a quote, CR or LF, each quote doubled.
void AppendCsvField(std::string& out, std::string_view utf8);
// A log text (Windows-1252) as a field of the UTF-8 file.
void AppendLogTextAsCsv(std::string& out, std::string_view text);

struct CsvRow {
    std::string_view LogName;         // UTF-8
    const VisitRow* Visit = nullptr;  // its texts as the log holds them
    std::optional<int> Mark;
    // The visit's form values and their assessment: the answers given.
    std::span<const std::string_view> Values;
    const model::Assessment* Assessed = nullptr;
    // What each question added to the raw score, in half points; only for
    // an attempt with a mark.
    const std::array<int, QuestionCount>* HalfPoints = nullptr;
};

// The row as a scratch record for the student with that id.
void AppendCsvScratchRecord(std::string& out, std::size_t student_id, const CsvRow& row);

// Copies the scratch records read through scratch into csv, after the head,
// with the counted column as the book tells. False when the scratch could
// not be read, holds a record cut short, or csv could not take the rows.
bool CopyCsvScratch(const reading::ReadLogBytes& scratch, const model::StudentBook& book,
                    const std::function<bool(std::string_view)>& csv);

}  // namespace report::formats
