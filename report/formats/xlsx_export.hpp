// The workbook of a report (workbook.hpp): a sheet of the attempts, one of
// the students and one of the item analysis, or any of them alone, each
// holding the rows and the heads of its CSV file, typed.
//
// As with the CSV file, whether an attempt is counted is known only at the
// end, so the attempts' rows wait in scratch until then. The workbook is
// then made in a temporary file of its own (the library writes a file by
// its name and goes back over it, which a stream cannot take) and copied
// into the output's draft: put in place only when whole, never half a file
// under the name asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/formats/report_writers.hpp"
#include "report/formats/student_table.hpp"

namespace report::formats {

enum class WorkbookSheet : std::uint8_t { Attempts, Students, Items };

class XlsxWriter final : public ReportWriter {
public:
    // scratch holds the attempts' rows (only needed with that sheet); file
    // takes the workbook, put in place of path at the end (path names it
    // in a message); the workbook is made in a temporary file beside
    // build_beside, whose folder also takes the library's scratch files.
    XlsxWriter(std::unique_ptr<Draft> scratch, std::unique_ptr<Draft> file, std::string path,
               std::string build_beside, std::vector<WorkbookSheet> sheets);
    void Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) override;
    bool Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) override;

private:
    bool MakeWorkbook(const model::StudentBook& book);
    bool HasSheet(WorkbookSheet sheet) const;

    std::unique_ptr<Draft> Scratch;
    std::unique_ptr<Draft> File;
    std::string Path;
    std::string BuildBeside;
    std::vector<WorkbookSheet> Sheets;
    StudentTable Table;
};

}  // namespace report::formats
