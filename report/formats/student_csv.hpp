// The students as a CSV file (quiz-report --students): one row per student
// and quiz, as the results page's students view lists them by name, with
// the counted attempt's mark and each question's points. RFC 4180, UTF-8
// with a byte-order mark, as the attempts' file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/formats/report_writers.hpp"
#include "report/formats/student_table.hpp"

namespace report::formats {

// The byte-order mark and the header row.
std::string StudentsCsvHead();
// Its names in the language in force, for the spreadsheet too.
std::vector<std::string> StudentColumnNames();
// The rows of the table, in its order by name.
void AppendStudentsCsv(std::string& out, const StudentTable& table, const model::StudentBook& book);

class StudentsCsvWriter final : public DraftWriter {
public:
    StudentsCsvWriter(std::unique_ptr<Draft> file, std::string path);
    void Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) override;
    void Summary(const ReportSummary& summary) override;

private:
    StudentTable Table;
};

}  // namespace report::formats
