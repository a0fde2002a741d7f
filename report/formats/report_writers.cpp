/*
 * Collects formatted report pieces in a pending buffer and passes them through a sink to standard
 * output, to an output's draft or to a scratch draft, from which rows are later copied. Rows take
 * the scratch path when something that precedes or completes them is known only after the last
 * log. A failed write is remembered rather than reported at once: later steps go on harmlessly,
 * and Finish turns the failure into one message and a false result. The steps must run in order,
 * because Summary flushes the last pending bytes and Finish does not.
 */
#include "report/formats/report_writers.hpp"

#include "i18n/catalog.hpp"

#include <algorithm>
#include <utility>

#include "platform/report_io.hpp"
#include "report/formats/html_report.hpp"
#include "report/formats/item_report.hpp"
#include "report/formats/student_text.hpp"
#include "report/formats/text_report.hpp"

namespace report::formats {

namespace {

// Pending bytes are handed on in pieces of about this size.
constexpr std::size_t OutputPieceBytes = std::size_t{64} * 1024;

class FileDraft final : public Draft {
public:
    // The path is kept because the temporary file is told its final name only when it is put in
    // place.
    FileDraft(platform::TemporaryFile file, std::string path)
        : File(std::move(file)), Path(std::move(path)) {}
    bool Write(std::string_view bytes) override {
        return platform::WriteToFile(File.File(), bytes);
    }
    bool PutInPlace() override { return File.PutInPlace(Path); }
    // An output is put in place, never read back: rows that wait are in a
    // ScratchDraft.
    std::optional<reading::ReadLogBytes> ReadBack() override { return std::nullopt; }

private:
    platform::TemporaryFile File;
    std::string Path;
};

// A stream written as the report is made: nothing to put in place but
// its last bytes, and nothing to read back.
class StreamDraft final : public Draft {
public:
    explicit StreamDraft(platform::OutputFile stream) : Stream(std::move(stream)) {}
    bool Write(std::string_view bytes) override { return platform::WriteToFile(Stream, bytes); }
    // Closing is where a failure to write out the last buffered bytes can still show, so its
    // result decides whether the output succeeded.
    bool PutInPlace() override { return Stream.Close(); }
    std::optional<reading::ReadLogBytes> ReadBack() override { return std::nullopt; }

private:
    platform::OutputFile Stream;
};

// Rows that wait, in a file with no name: written, then read back.
class ScratchDraft final : public Draft {
public:
    explicit ScratchDraft(platform::ScratchFile file) : File(std::move(file)) {}
    bool Write(std::string_view bytes) override { return File.Write(bytes); }
    // Nothing to put anywhere: a scratch file is only read back.
    bool PutInPlace() override { return false; }
    // The reader returned holds this draft's address and reads through the member Reader, so it
    // must not be used once the draft is gone. A second call replaces Reader, and a function got
    // earlier then reads through the new one.
    std::optional<reading::ReadLogBytes> ReadBack() override {
        Reader = File.ReadBack();
        if (!Reader) {
            return std::nullopt;
        }
        return [this](char* buffer, std::size_t size) {
            return platform::ReadSome(*Reader, buffer, size);
        };
    }

private:
    platform::ScratchFile File;
    // Declared after File so that it is destroyed first, while the handle it borrows is still
    // there.
    std::optional<platform::InputFile> Reader;  // borrows File's handle
};

}  // namespace

std::unique_ptr<Draft> CreateScratchDraft(const std::string& path) {
    std::optional<platform::ScratchFile> file = platform::CreateScratchBeside(path);
    if (!file) {
        return nullptr;
    }
    return std::make_unique<ScratchDraft>(std::move(*file));
}

std::unique_ptr<Draft> CreateFileDraft(const std::string& path) {
    std::optional<platform::TemporaryFile> file = platform::CreateTemporaryBeside(path);
    if (!file) {
        return nullptr;
    }
    return std::make_unique<FileDraft>(std::move(*file), path);
}

// A File target can still end with an empty draft.File, when the temporary file cannot be created;
// Problem then stays empty, as only an unusable target fills it. Callers therefore test File, not
// Problem.
OutputDraft CreateOutputDraft(const std::string& path) {
    platform::OutputTarget target = platform::OpenOutputTarget(path);
    OutputDraft draft;
    switch (target.What) {
        case platform::OutputTarget::Kind::File:
            draft.File = CreateFileDraft(path);
            break;
        case platform::OutputTarget::Kind::Stream:
            draft.File = std::make_unique<StreamDraft>(std::move(*target.Stream));
            draft.Stream = true;
            break;
        case platform::OutputTarget::Kind::Unusable:
            draft.Problem = target.Error;
            break;
    }
    return draft;
}

bool MemoryDraft::Write(std::string_view bytes) {
    Written += bytes;
    return true;
}

bool MemoryDraft::PutInPlace() {
    InPlace = true;
    return true;
}

// Each call rewinds the one offset that all readers of this draft share. With 10 bytes written and
// a ReadPiece of 4, successive reads into a larger buffer give 4, 4, 2, then 0, which marks the
// end. The offset cannot pass the end of Written, where copy would throw, since it grows only by
// what copy returned.
std::optional<reading::ReadLogBytes> MemoryDraft::ReadBack() {
    ReadOffset = 0;
    return [this](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        const std::size_t n = Written.copy(buffer, std::min(size, ReadPiece), ReadOffset);
        ReadOffset += n;
        return n;
    };
}

void ReportWriter::Head(std::span<const LogName> /*logs*/) {}

void ReportWriter::Skipped(std::size_t /*log_number*/, std::size_t /*line_number*/,
                           std::string_view /*reason*/) {}

void ReportWriter::Summary(const ReportSummary& /*summary*/) {
    Flush();
}

// The whole buffer goes out at once, so a piece may be larger than OutputPieceBytes by what the
// last row added.
void ReportWriter::FlushWhenFull() {
    if (PendingBytes.size() >= OutputPieceBytes) {
        Flush();
    }
}

// The buffer is emptied even when the write failed or was skipped: otherwise, after a failure, the
// rest of a large log would pile up in memory. WriteFailed is never reset, so an output with a gap
// cannot pass for a whole one.
void ReportWriter::Flush() {
    if (!PendingBytes.empty() && !WriteFailed) {
        WriteFailed = !Sink(PendingBytes);
    }
    PendingBytes.clear();
}

TextWriter::TextWriter(WriteBytes out, reading::ReaderCharset charset)
    : ReportWriter(std::move(out)), Charset(std::move(charset)) {}

void TextWriter::Head(std::span<const LogName> logs) {
    AppendTextHead(Pending(), logs, Charset);
}

// The visit is used twice: its line goes out with the pending text, while the table gathers it for
// the students' section that Summary writes at the end.
void TextWriter::Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) {
    AppendTextVisit(Pending(), row, Charset);
    AddStudentAttempt(Table, StudentsChoice{}, csv, student_id);
}

void TextWriter::Skipped(std::size_t log_number, std::size_t line_number, std::string_view reason) {
    AppendTextSkippedLine(Pending(), log_number, line_number, reason, Charset);
}

void TextWriter::Summary(const ReportSummary& summary) {
    AppendTextSummary(Pending(), summary, Charset);
    AppendTextStudents(Pending(), Table, Charset);
    Flush();
}

// Whether every log was read makes no difference here: the text has already gone out and there is
// no file to hold back.
bool TextWriter::Finish(bool /*all_read*/, const model::StudentBook& /*book*/,
                        const WriteBytes& err) {
    if (Failed()) {
        err(std::string(i18n::Tr("quiz-report: writing the report to standard output failed\n")));
        return false;
    }
    return true;
}

// The sink is built before File is, which is sound because the base only stores it; File is looked
// up at each write. As it captures this, the writer must stay at one address, and the base class
// forbids copying and moving.
DraftWriter::DraftWriter(std::unique_ptr<Draft> file, std::string path, std::string_view kind)
    : ReportWriter([this](std::string_view bytes) { return File->Write(bytes); }),
      File(std::move(file)),
      Path(std::move(path)),
      Kind(kind) {}

DraftWriter::DraftWriter(WriteBytes sink, std::unique_ptr<Draft> file, std::string path,
                         std::string_view kind)
    : ReportWriter(std::move(sink)), File(std::move(file)), Path(std::move(path)), Kind(kind) {}

void DraftWriter::LoseFile() {
    FileFailed = true;
}

// Once a write has failed, File->Write is not called again, so nothing is added after a gap.
bool DraftWriter::WriteToFile(std::string_view bytes) {
    FileFailed = FileFailed || !File->Write(bytes);
    return !FileFailed;
}

// A log left unread drops the draft but counts as success here, with no message. PutInPlace comes
// last in the condition, so it is tried only when neither the sink nor the direct writes have
// failed.
bool DraftWriter::Finish(bool all_read, const model::StudentBook& /*book*/, const WriteBytes& err) {
    if (!all_read) {
        File.reset();
        return true;
    }
    if (Failed() || FileFailed || !File->PutInPlace()) {
        File.reset();
        // Filled in two steps, so that the kind is translated as a phrase of its own: the path
        // goes into "the HTML report {}", and the result into the message.
        err(i18n::Fill(i18n::Tr("quiz-report: writing {} failed\n"),
                       {i18n::Fill(i18n::Tr(Kind), {reading::Quoted(Path)})}));
        return false;
    }
    return true;
}

HtmlWriter::HtmlWriter(std::unique_ptr<Draft> scratch, std::unique_ptr<Draft> file,
                       std::string path, HtmlAround around, RowPage page)
    : DraftWriter([this](std::string_view bytes) { return Scratch->Write(bytes); }, std::move(file),
                  std::move(path), i18n::Later("the HTML report {}")),
      Scratch(std::move(scratch)),
      Around(std::move(around)),
      Page(std::move(page)) {}

// To be called before the first visit: Visit looks at the choice to decide whether a row is listed
// or only added to the table.
void HtmlWriter::ShowStudents(StudentsChoice choice, StudentLinks links) {
    Students = std::move(choice);
    Links = std::move(links);
}

// Turns links off in the same Links that ShowStudents replaces, so a later ShowStudents would
// bring its own setting back.
void HtmlWriter::AddStudentsSection() {
    StudentsSection = true;
    Links.Linked = false;
}

void HtmlWriter::Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) {
    if (Students || StudentsSection) {
        AddStudentAttempt(Table, Students.value_or(StudentsChoice{}), csv, student_id);
    }
    if (Students) {
        return;
    }
    // Rows is advanced for rows off the page too: the test gets the row's index from 0, and
    // Summary needs the full count to work out the pages.
    if (IsOnPage(Page, Rows++)) {
        AppendHtmlVisit(Pending(), row);
    }
}

void HtmlWriter::Skipped(std::size_t log_number, std::size_t line_number, std::string_view reason) {
    // Skipped stretches share the count with visits, so both take up places on a page. In the
    // students view the test stops before Rows++, and the count stays 0.
    if (!Students && IsOnPage(Page, Rows++)) {
        AppendHtmlSkippedLine(Pending(), log_number, line_number, reason);
    }
}

// Writes the file in page order: heading and summary, then the rows copied from scratch, then the
// end. The flush must come first, or the last rows would be missing from what is read back. The
// students views return early and never read scratch.
void HtmlWriter::Summary(const ReportSummary& summary) {
    Flush();  // the last rows, into scratch
    std::string page;
    AppendHtmlStart(page);
    if (Around) {
        Around(page, summary);
    }
    AppendHtmlLogs(page, summary.Logs, Students.has_value());
    AppendHtmlSummary(page, summary);
    if (Students) {
        if (Students->Key) {
            AppendHtmlStudent(page, OwnStudent(Table), Table.Own, *summary.Book, Links);
        } else {
            AppendHtmlStudents(page, StudentRows(Table, *Students), *summary.Book, *Students, Links,
                               Page);
        }
        AppendHtmlEnd(page);
        (void)WriteToFile(page);
        return;
    }
    if (StudentsSection) {
        const StudentsChoice by_name;
        AppendHtmlStudents(page, StudentRows(Table, by_name), *summary.Book, by_name, Links,
                           RowPage{});
    }
    AppendHtmlAttemptsStart(page, summary.Logs, Page, Rows);
    bool whole = WriteToFile(page);

    // The rows back from scratch; the page is not put in place without them.
    const std::optional<reading::ReadLogBytes> rows = Failed() ? std::nullopt : Scratch->ReadBack();
    // Empty either because a write into scratch failed earlier or because scratch cannot be read
    // back.
    if (!rows) {
        LoseFile();
    }
    std::string piece(OutputPieceBytes, '\0');
    // If the first part could not be written, the copy is skipped; WriteToFile has already noted
    // the failure, so Finish will not put the file in place. The fixed buffer keeps memory use the
    // same however many rows there are.
    while (whole && rows) {
        const std::optional<std::size_t> got = (*rows)(piece.data(), piece.size());
        if (!got) {
            LoseFile();
            break;
        }
        // Zero bytes mean the end of the rows, while an empty result above means a read error.
        if (*got == 0) {
            break;
        }
        whole = WriteToFile(std::string_view(piece.data(), *got));
    }
    page.clear();
    // Can be decided only now, when Rows has its final value.
    if (Page.Number > PageCount(Page, Rows)) {
        AppendHtmlBeyondLastPage(page, Page, Rows, summary.Logs.size() > 1 ? 10 : 9);
    }
    AppendHtmlAttemptsEnd(page, summary, Page, Rows);
    AppendHtmlEnd(page);
    (void)WriteToFile(page);
}

bool HtmlWriter::Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) {
    // The sink writes through Scratch, so nothing may be flushed after this.
    Scratch.reset();
    return DraftWriter::Finish(all_read, book, err);
}

ItemsWriter::ItemsWriter(std::unique_ptr<Draft> file, std::string path)
    : DraftWriter(std::move(file), std::move(path), i18n::Later("the item analysis CSV file {}")) {}

// Nothing is gathered by visit: the rows are made from the student book in Summary.
void ItemsWriter::Visit(const VisitRow& /*row*/, const CsvRow& /*csv*/,
                        std::size_t /*student_id*/) {}

void ItemsWriter::Summary(const ReportSummary& summary) {
    AppendItemsCsv(Pending(), *summary.Book);
    Flush();
}

CsvWriter::CsvWriter(std::unique_ptr<Draft> scratch, std::unique_ptr<Draft> file, std::string path)
    : ReportWriter([this](std::string_view bytes) { return Scratch->Write(bytes); }),
      Scratch(std::move(scratch)),
      File(std::move(file)),
      Path(std::move(path)) {}

// The record keeps the student's id beside the row, and Finish hands the book to the copy, which
// by then covers every attempt.
void CsvWriter::Visit(const VisitRow& /*row*/, const CsvRow& csv, std::size_t student_id) {
    AppendCsvScratchRecord(Pending(), student_id, csv);
}

bool PutInPlaceWhenWhole(bool all_read, bool whole, std::unique_ptr<Draft>& file,
                         std::string_view kind, const std::string& path, const WriteBytes& err) {
    if (!all_read) {
        file.reset();
        return true;
    }
    if (!whole || !file->PutInPlace()) {
        file.reset();
        err(i18n::Fill(i18n::Tr("quiz-report: writing {} failed\n"),
                       {i18n::Fill(i18n::Tr(kind), {reading::Quoted(path)})}));
        return false;
    }
    return true;
}

// Depends on the base's Summary having flushed the last rows into scratch. whole stays false if a
// scratch write failed, the rows cannot be read back or the copy breaks off, and each of these
// ends in the same message. With a log unread the copy is not even tried, as the file is dropped
// anyway.
bool CsvWriter::Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) {
    bool whole = false;
    if (all_read && !Failed()) {
        if (const std::optional<reading::ReadLogBytes> rows = Scratch->ReadBack()) {
            whole = CopyCsvScratch(*rows, book,
                                   [this](std::string_view bytes) { return File->Write(bytes); });
        }
    }
    // Dropped only after the copy, since the reader works through the scratch draft.
    Scratch.reset();
    return PutInPlaceWhenWhole(all_read, whole, File, i18n::Later("the CSV file {}"), Path, err);
}

}  // namespace report::formats
