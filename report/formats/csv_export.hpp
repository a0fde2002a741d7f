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

// The attempts' column heads, the one list both the CSV file and the
// workbook's sheet take theirs from, in the language in force.
std::vector<std::string> AttemptsColumnHeads();
// Where the counted column is among them: known only once every log is read.
constexpr std::size_t CountedColumn = 9;

// A head for each question, the pattern's "{}" its number ("points {}"):
// the columns that follow the fixed ones in the attempts' and students' files.
void AppendQuestionHeads(std::vector<std::string>& heads, std::string_view pattern);

// How every CSV file of the report begins: the byte-order mark and its
// header row.
std::string CsvHeadOf(std::span<const std::string> heads);
// The attempts' file's beginning.
std::string CsvHead();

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
// A row of cells (UTF-8; numbers as their text) as fields, then the row end.
void AppendCsvCells(std::string& out, std::span<const std::string> cells);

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
    // Whether, of its student's attempts so far, this one is the one the
    // student's row shows (model::IsLatestShown).
    bool Shown = true;
};

// The row's cells under AttemptsColumnHeads, as UTF-8 text (numbers as the
// CSV file writes them, an empty cell for a figure it leaves out), the
// counted cell left empty.
std::vector<std::string> AttemptCells(const CsvRow& row);

// The row as a scratch record for the student with that id.
void AppendCsvScratchRecord(std::string& out, std::size_t student_id, const CsvRow& row);

// A scratch record: the student and attempt it is of, and the bytes of its
// two parts (for the CSV, the row before and after its counted cell).
struct ScratchRecord {
    std::size_t StudentId = 0;
    std::size_t Attempt = 0;
    std::string_view Before;
    std::string_view After;
};
void AppendScratchRecord(std::string& out, std::size_t student_id, std::size_t attempt,
                         std::string_view before, std::string_view after);
// Reads the records back in turn, each handed to take. False when scratch
// could not be read or holds a record cut short, or take said false.
bool ReadScratchRecords(const reading::ReadLogBytes& scratch,
                        const std::function<bool(const ScratchRecord&)>& take);

// Copies the scratch records read through scratch into csv, after the head,
// with the counted column as the book tells. False when the scratch could
// not be read, holds a record cut short, or csv could not take the rows.
bool CopyCsvScratch(const reading::ReadLogBytes& scratch, const model::StudentBook& book,
                    const std::function<bool(std::string_view)>& csv);

}  // namespace report::formats
