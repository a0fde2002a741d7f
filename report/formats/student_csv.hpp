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

// The students' column heads, the one list both the CSV file and the
// workbook's sheet take theirs from.
std::vector<std::string> StudentsColumnHeads();
// The byte-order mark and the header row.
std::string StudentsCsvHead();
// The cells of a student's row under those heads, as UTF-8 text (numbers
// as the CSV file writes them, empty where there is no mark).
std::vector<std::string> StudentCells(const StudentEntry& student);
// The rows of the table, in its order by name.
void AppendStudentsCsv(std::string& out, const StudentTable& table);

class StudentsCsvWriter final : public DraftWriter {
public:
    StudentsCsvWriter(std::unique_ptr<Draft> file, std::string path);
    void Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) override;
    void Summary(const ReportSummary& summary) override;

private:
    StudentTable Table;
};

}  // namespace report::formats
