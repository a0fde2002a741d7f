/*
 * Gathers a log's attempts into one row per student and quiz, then writes the rows as CSV. Visit
 * only feeds Table; Summary appends the head, then the sorted rows, and flushes them.
 * StudentsColumnHeads and StudentCells are two halves of one layout, matched by position alone: a
 * column added to one needs its counterpart at the same place in the other.
 */
#include "report/formats/student_csv.hpp"

#include <utility>

#include "grading/grading.hpp"
#include "i18n/catalog.hpp"
#include "report/formats/csv_export.hpp"
#include "report/model/item_analysis.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

std::vector<std::string> StudentsColumnHeads() {
    const std::initializer_list<std::string_view> fixed = {
        i18n::TrIn("column", "quiz"),         i18n::TrIn("column", "last name"),
        i18n::TrIn("column", "first name"),   i18n::TrIn("column", "class"),
        i18n::TrIn("column", "attempts"),     i18n::TrIn("column", "counted attempt"),
        i18n::TrIn("column", "counted date"), i18n::TrIn("column", "mark"),
        i18n::TrIn("column", "first date"),   i18n::TrIn("column", "last date")};
    std::vector<std::string> heads(fixed.begin(), fixed.end());
    // The question heads come last, as StudentCells puts the points after its ten fixed cells.
    AppendQuestionHeads(heads, i18n::TrIn("column", "points {}"));
    return heads;
}

std::string StudentsCsvHead() {
    return CsvHeadOf(StudentsColumnHeads());
}

std::vector<std::string> StudentCells(const StudentEntry& student) {
    const StudentAttemptEntry& shown = student.Shown;
    std::vector<std::string> cells{
        reading::LogTextToUtf8(student.Quiz), reading::LogTextToUtf8(student.LastName),
        reading::LogTextToUtf8(student.FirstName), reading::LogTextToUtf8(student.ClassName)};
    cells.push_back(std::to_string(student.Attempts));
    cells.push_back(std::to_string(shown.Number));
    cells.push_back(reading::LogTextToUtf8(shown.Date));
    // An attempt without a mark is stored with Mark 0, so Graded has to be asked: the cell stays
    // empty instead of reading as a real zero.
    cells.push_back(shown.Graded ? MarkText(shown.Mark, '.') : std::string());
    cells.push_back(reading::LogTextToUtf8(FirstDateOf(student)));
    cells.push_back(reading::LogTextToUtf8(LastDateOf(student)));
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        cells.push_back(shown.Graded ? model::HalfPointsText(shown.HalfPoints[q]) : std::string());
    }
    return cells;
}

void AppendStudentsCsv(std::string& out, const StudentTable& table) {
    for (const StudentEntry* student : StudentRows(table, StudentsChoice{})) {
        AppendCsvCells(out, StudentCells(*student));
    }
}

StudentsCsvWriter::StudentsCsvWriter(std::unique_ptr<Draft> file, std::string path)
    : DraftWriter(std::move(file), std::move(path), i18n::Later("the students CSV file {}")) {}

void StudentsCsvWriter::Visit(const VisitRow& /*row*/, const CsvRow& csv, std::size_t student_id) {
    AddStudentAttempt(Table, StudentsChoice{}, csv, student_id);
}

void StudentsCsvWriter::Summary(const ReportSummary& /*summary*/) {
    // No row can be written before this point: a later attempt may still replace the one a student
    // is shown with, and the order by name needs every student.
    Pending() += StudentsCsvHead();
    AppendStudentsCsv(Pending(), Table);
    Flush();
}

}  // namespace report::formats
