// The Windows build: no library for .xlsx files is at hand there, so the
// workbook's options answer with this reason; the CSV files serve instead.
#include "report/formats/workbook.hpp"

namespace report::formats {

std::string_view WorkbookProblem() {
    return "this build cannot write .xlsx workbooks (the Linux build can); the CSV files "
           "(--csv, --students, --items) hold the same rows";
}

std::unique_ptr<WorkbookFile> CreateWorkbookFile(const std::string& /*path*/,
                                                 const std::string& /*scratch_folder*/) {
    return nullptr;
}

}  // namespace report::formats
