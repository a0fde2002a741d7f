// A spreadsheet workbook (.xlsx), written sheet by sheet and row by row,
// each cell given as the CSV files write it and typed by its column: text
// stays text whatever it begins with (no formula can run, so no guard
// character is needed), a number is a number whatever the reader's decimal
// separator, and a log's date text is a date where it can be read surely
// (log_date.hpp), else text. Each sheet's head row is frozen and filtered.
//
// Written with the Debian library for .xlsx files on POSIX; the Windows
// build has none (WorkbookProblem says so, and the options that ask for a
// workbook answer with it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace report::formats {

enum class CellKind : std::uint8_t { Text, Number, Date };

// Why this build cannot write workbooks; empty where it can.
std::string_view WorkbookProblem();

class WorkbookFile {
public:
    WorkbookFile() = default;
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;
    WorkbookFile(WorkbookFile&&) = delete;
    WorkbookFile& operator=(WorkbookFile&&) = delete;
    virtual ~WorkbookFile() = default;

    // A new sheet with its head row; kinds has a kind per head.
    virtual bool StartSheet(std::string_view name, std::span<const std::string> heads,
                            std::span<const CellKind> kinds) = 0;
    // The next row of the sheet; an empty cell is left empty.
    virtual bool AddRow(std::span<const std::string> cells) = 0;
    // Writes the file whole; false when it could not be (a full disk), or
    // when a row could not be added before (more rows than a sheet holds, a
    // cell longer than a sheet's cell holds).
    virtual bool Close() = 0;
};

// A workbook written to the file at path, which the caller made and
// removes; its rows wait in scratch files in scratch_folder (with its
// trailing separator) until it is closed. Empty where WorkbookProblem is
// not, or when the library cannot start.
std::unique_ptr<WorkbookFile> CreateWorkbookFile(const std::string& path,
                                                 const std::string& scratch_folder);

}  // namespace report::formats
