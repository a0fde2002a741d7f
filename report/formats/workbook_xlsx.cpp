// The workbook written with the Debian library for .xlsx files.
#include <xlsxwriter.h>

#include <charconv>
#include <memory>
#include <utility>
#include <vector>

#include "report/formats/log_date.hpp"
#include "report/formats/workbook.hpp"

namespace report::formats {

namespace {

// A sheet holds this many rows, its head's included.
constexpr lxw_row_t SheetRows = 1048576;

// The columns' widths, in characters: enough for a name, a mark, a date.
double ColumnWidth(CellKind kind) {
    switch (kind) {
        case CellKind::Number:
            return 9;
        case CellKind::Date:
            return 17;
        case CellKind::Text:
            break;
    }
    return 14;
}

class XlsxWorkbook final : public WorkbookFile {
public:
    XlsxWorkbook(lxw_workbook* book, std::vector<char> folder)
        : Folder(std::move(folder)),
          Book(book),
          Head(workbook_add_format(book)),
          DateFormat(workbook_add_format(book)) {
        format_set_bold(Head);
        // ISO's order: the same in every regional setting, and it sorts.
        format_set_num_format(DateFormat, "yyyy-mm-dd hh:mm");
    }
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;
    XlsxWorkbook(XlsxWorkbook&&) = delete;
    XlsxWorkbook& operator=(XlsxWorkbook&&) = delete;
    ~XlsxWorkbook() override {
        if (Book != nullptr) {
            lxw_workbook_free(Book);
        }
    }

    bool StartSheet(std::string_view name, std::span<const std::string> heads,
                    std::span<const CellKind> kinds) override {
        EndSheet();
        const std::string sheet_name(name);
        Sheet = workbook_add_worksheet(Book, sheet_name.c_str());
        if (Sheet == nullptr || heads.size() != kinds.size() || heads.empty()) {
            Whole = false;
            Sheet = nullptr;
            return false;
        }
        Kinds.assign(kinds.begin(), kinds.end());
        for (std::size_t col = 0; col < heads.size(); ++col) {
            const auto column = static_cast<lxw_col_t>(col);
            Check(worksheet_set_column(Sheet, column, column, ColumnWidth(kinds[col]), nullptr));
            Check(worksheet_write_string(Sheet, 0, column, heads[col].c_str(), Head));
        }
        worksheet_freeze_panes(Sheet, 1, 0);
        Row = 1;
        return Whole;
    }

    bool AddRow(std::span<const std::string> cells) override {
        if (Sheet == nullptr || cells.size() != Kinds.size() || Row >= SheetRows) {
            Whole = false;
            return false;
        }
        for (std::size_t col = 0; col < cells.size(); ++col) {
            if (!cells[col].empty()) {
                WriteCell(static_cast<lxw_col_t>(col), Kinds[col], cells[col]);
            }
        }
        ++Row;
        return Whole;
    }

    bool Close() override {
        EndSheet();
        const lxw_error closed = workbook_close(Book);  // frees the workbook, whatever it says
        Book = nullptr;
        return Whole && closed == LXW_NO_ERROR;
    }

private:
    void Check(lxw_error error) { Whole = Whole && error == LXW_NO_ERROR; }

    void WriteCell(lxw_col_t col, CellKind kind, const std::string& cell) {
        if (kind == CellKind::Number) {
            double number = 0;
            const char* end = std::to_address(cell.cend());
            const auto [at, error] = std::from_chars(cell.data(), end, number);
            if (error == std::errc() && at == end) {
                Check(worksheet_write_number(Sheet, Row, col, number, nullptr));
                return;
            }
        } else if (kind == CellKind::Date) {
            if (const std::optional<LogDate> date = ReadLogDate(cell)) {
                lxw_datetime when{date->Year, date->Month, date->Day, date->Hour, date->Minute, 0};
                Check(worksheet_write_datetime(Sheet, Row, col, &when, DateFormat));
                return;
            }
        }
        Check(worksheet_write_string(Sheet, Row, col, cell.c_str(), nullptr));
    }

    // The head row filtered over every row written.
    void EndSheet() {
        if (Sheet != nullptr) {
            Check(worksheet_autofilter(Sheet, 0, 0, Row - 1,
                                       static_cast<lxw_col_t>(Kinds.size() - 1)));
        }
        Sheet = nullptr;
    }

    std::vector<char> Folder;  // the library's scratch folder, kept while it may use it
    lxw_workbook* Book;
    lxw_format* Head;
    lxw_format* DateFormat;
    lxw_worksheet* Sheet = nullptr;
    std::vector<CellKind> Kinds;
    lxw_row_t Row = 0;
    bool Whole = true;
};

}  // namespace

std::string_view WorkbookProblem() {
    return {};
}

std::unique_ptr<WorkbookFile> CreateWorkbookFile(const std::string& path,
                                                 const std::string& scratch_folder) {
    std::vector<char> folder(scratch_folder.begin(), scratch_folder.end());
    folder.push_back('\0');
    // Row by row: a sheet's rows go to a scratch file as they come, so
    // that memory stays bounded for a log of any size (its strings are
    // then written in their cells, not in a shared table).
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (book == nullptr) {
        return nullptr;
    }
    return std::make_unique<XlsxWorkbook>(book, std::move(folder));
}

}  // namespace report::formats
