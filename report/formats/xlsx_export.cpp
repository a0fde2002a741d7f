#include "report/formats/xlsx_export.hpp"

#include "i18n/catalog.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "platform/report_io.hpp"
#include "report/formats/item_report.hpp"
#include "report/formats/student_csv.hpp"
#include "report/formats/workbook.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

namespace {

constexpr std::size_t PieceBytes = std::size_t{64} * 1024;

// The kinds of the attempts' columns (AttemptsColumnHeads): the log's
// name, then the line, the date, the address, the quiz and the names as
// text, the attempt's number, counted, the mark, 13 answers and 13 points.
std::vector<CellKind> AttemptKinds() {
    std::vector<CellKind> kinds{CellKind::Text,   CellKind::Number, CellKind::Date,  CellKind::Text,
                                CellKind::Text,   CellKind::Text,   CellKind::Text,  CellKind::Text,
                                CellKind::Number, CellKind::Text,   CellKind::Number};
    kinds.insert(kinds.end(), QuestionCount, CellKind::Text);
    kinds.insert(kinds.end(), QuestionCount, CellKind::Number);
    return kinds;
}

// The students' (StudentsColumnHeads): quiz and names, the attempts and
// the counted one's number and date, the mark, the first and last dates,
// 13 points.
std::vector<CellKind> StudentKinds() {
    std::vector<CellKind> kinds{
        CellKind::Text,   CellKind::Text, CellKind::Text,   CellKind::Text, CellKind::Number,
        CellKind::Number, CellKind::Date, CellKind::Number, CellKind::Date, CellKind::Date};
    kinds.insert(kinds.end(), QuestionCount, CellKind::Number);
    return kinds;
}

// The item analysis's (ItemsColumnHeads): the quiz, six figures, the flag.
std::vector<CellKind> ItemKinds() {
    std::vector<CellKind> kinds{CellKind::Text};
    kinds.insert(kinds.end(), 6, CellKind::Number);
    kinds.push_back(CellKind::Text);
    return kinds;
}

// An attempt's cells as the body of a scratch record (csv_export.hpp):
// each "length:" and its bytes.
std::string CellsRecord(const std::vector<std::string>& cells) {
    std::string body;
    for (const std::string& cell : cells) {
        body += std::to_string(cell.size()) + ':' + cell;
    }
    return body;
}

std::optional<std::size_t> DecimalOf(std::string_view text) {
    constexpr std::size_t MostDigits = 18;
    if (text.empty() || text.size() > MostDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::accumulate(text.begin(), text.end(), std::size_t{0}, [](std::size_t sum, char c) {
        return sum * 10 + static_cast<std::size_t>(c - '0');
    });
}

std::optional<std::vector<std::string>> ParseCells(std::string_view body) {
    std::vector<std::string> cells;
    while (!body.empty()) {
        const std::size_t colon = body.find(':');
        const std::optional<std::size_t> size =
            colon == std::string_view::npos ? std::nullopt : DecimalOf(body.substr(0, colon));
        if (!size || body.size() - colon - 1 < *size) {
            return std::nullopt;
        }
        cells.emplace_back(body.substr(colon + 1, *size));
        body.remove_prefix(colon + 1 + *size);
    }
    return cells;
}

// The attempts' rows back from scratch into the sheet, counted as the book
// tells. False when the scratch cannot be read or holds a record cut
// short, or a row could not be added.
bool CopyAttempts(const reading::ReadLogBytes& scratch, const model::StudentBook& book,
                  WorkbookFile& workbook) {
    return ReadScratchRecords(scratch, [&](const ScratchRecord& record) {
        std::optional<std::vector<std::string>> cells = ParseCells(record.Before);
        if (!cells || cells->size() <= CountedColumn) {
            return false;
        }
        (*cells)[CountedColumn] =
            model::IsCountedAttempt(book, record.StudentId, record.Attempt) ? "yes" : "no";
        return workbook.AddRow(*cells);
    });
}

// Copies the made file into the output's draft.
bool CopyFile(const std::string& path, Draft& file) {
    const platform::OpenedInput made = platform::OpenForReading(path);
    if (!made.File) {
        return false;
    }
    std::vector<char> piece(PieceBytes);
    for (;;) {
        const std::optional<std::size_t> got =
            platform::ReadSome(*made.File, piece.data(), piece.size());
        if (!got) {
            return false;
        }
        if (*got == 0) {
            return true;
        }
        if (!file.Write(std::string_view(piece.data(), *got))) {
            return false;
        }
    }
}

}  // namespace

XlsxWriter::XlsxWriter(std::unique_ptr<Draft> scratch, std::unique_ptr<Draft> file,
                       std::string path, std::string build_beside,
                       std::vector<WorkbookSheet> sheets)
    : ReportWriter([this](std::string_view bytes) { return Scratch->Write(bytes); }),
      Scratch(std::move(scratch)),
      File(std::move(file)),
      Path(std::move(path)),
      BuildBeside(std::move(build_beside)),
      Sheets(std::move(sheets)) {}

bool XlsxWriter::HasSheet(WorkbookSheet sheet) const {
    return std::find(Sheets.begin(), Sheets.end(), sheet) != Sheets.end();
}

void XlsxWriter::Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) {
    if (HasSheet(WorkbookSheet::Attempts)) {
        AppendScratchRecord(Pending(), student_id, row.Attempt, CellsRecord(AttemptCells(csv)), {});
    }
    if (HasSheet(WorkbookSheet::Students)) {
        AddStudentAttempt(Table, StudentsChoice{}, csv, student_id);
    }
}

bool XlsxWriter::MakeWorkbook(const model::StudentBook& book) {
    std::optional<platform::TemporaryFile> made = platform::CreateTemporaryBeside(BuildBeside);
    if (!made) {
        return false;
    }
    std::unique_ptr<WorkbookFile> workbook =
        CreateWorkbookFile(made->Path(), platform::ScratchFolder());
    if (!workbook) {
        return false;
    }
    bool whole = true;
    for (const WorkbookSheet sheet : Sheets) {
        switch (sheet) {
            case WorkbookSheet::Attempts: {
                const std::optional<reading::ReadLogBytes> rows =
                    Failed() ? std::nullopt : Scratch->ReadBack();
                whole = whole && rows &&
                        workbook->StartSheet(i18n::TrIn("sheet", "Attempts"), AttemptsColumnHeads(),
                                             AttemptKinds()) &&
                        CopyAttempts(*rows, book, *workbook);
                break;
            }
            case WorkbookSheet::Students: {
                whole = whole && workbook->StartSheet(i18n::TrIn("sheet", "Students"),
                                                      StudentsColumnHeads(), StudentKinds());
                for (const StudentEntry* student : StudentRows(Table, StudentsChoice{})) {
                    whole = whole && workbook->AddRow(StudentCells(*student));
                }
                break;
            }
            case WorkbookSheet::Items: {
                whole = whole && workbook->StartSheet(i18n::TrIn("sheet", "Items"),
                                                      ItemsColumnHeads(), ItemKinds());
                for (const std::vector<std::string>& row : ItemRows(book)) {
                    whole = whole && workbook->AddRow(row);
                }
                break;
            }
        }
    }
    // Closed whatever happened, so that the library lets the file go.
    whole = workbook->Close() && whole;
    return whole && CopyFile(made->Path(), *File);
}

bool XlsxWriter::Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) {
    Flush();  // the last attempts, into scratch
    const bool whole = all_read && MakeWorkbook(book);
    Scratch.reset();
    return PutInPlaceWhenWhole(all_read, whole, File, i18n::Later("the workbook {}"), Path, err);
}

}  // namespace report::formats
