#include "report/formats/student_csv.hpp"

#include <utility>

#include "grading/grading.hpp"
#include "i18n/catalog.hpp"
#include "report/formats/csv_export.hpp"
#include "report/model/item_analysis.hpp"

namespace report::formats {

std::vector<std::string> StudentColumnNames() {
    const std::initializer_list<std::string_view> fixed = {
        i18n::TrIn("column", "quiz"),         i18n::TrIn("column", "last name"),
        i18n::TrIn("column", "first name"),   i18n::TrIn("column", "class"),
        i18n::TrIn("column", "attempts"),     i18n::TrIn("column", "counted attempt"),
        i18n::TrIn("column", "counted date"), i18n::TrIn("column", "mark"),
        i18n::TrIn("column", "first date"),   i18n::TrIn("column", "last date")};
    std::vector<std::string> names(fixed.begin(), fixed.end());
    for (int question = 1; question <= QuestionCount; ++question) {
        names.push_back(i18n::Fill(i18n::TrIn("column", "points {}"), {std::to_string(question)}));
    }
    return names;
}

std::string StudentsCsvHead() {
    return CsvHeadOf(StudentColumnNames());
}

void AppendStudentsCsv(std::string& out, const StudentTable& table,
                       const model::StudentBook& book) {
    for (const StudentEntry* student : StudentRows(table, book, StudentsChoice{})) {
        const StudentAttemptEntry& shown = ShownAttempt(*student, book);
        for (const std::string* text :
             {&student->Quiz, &student->LastName, &student->FirstName, &student->ClassName}) {
            AppendLogTextAsCsv(out, *text);
            out += ',';
        }
        out += std::to_string(student->Attempts.size()) + ',' + std::to_string(shown.Number) + ',';
        AppendLogTextAsCsv(out, shown.Date);
        out += ',';
        if (shown.Graded) {
            out += MarkText(shown.Mark, '.');
        }
        out += ',';
        AppendLogTextAsCsv(out, student->Attempts.front().Date);
        out += ',';
        AppendLogTextAsCsv(out, student->Attempts.back().Date);
        for (std::size_t q = 0; q < QuestionCount; ++q) {
            out += ',';
            if (shown.Graded) {
                out += model::HalfPointsText(shown.HalfPoints[q]);
            }
        }
        out += CsvRowEnd;
    }
}

StudentsCsvWriter::StudentsCsvWriter(std::unique_ptr<Draft> file, std::string path)
    : DraftWriter(std::move(file), std::move(path), i18n::Later("the students CSV file {}")) {}

void StudentsCsvWriter::Visit(const VisitRow& /*row*/, const CsvRow& csv, std::size_t student_id) {
    AddStudentAttempt(Table, StudentsChoice{}, csv, student_id);
}

void StudentsCsvWriter::Summary(const ReportSummary& summary) {
    Pending() += StudentsCsvHead();
    AppendStudentsCsv(Pending(), Table, *summary.Book);
    Flush();
}

}  // namespace report::formats
