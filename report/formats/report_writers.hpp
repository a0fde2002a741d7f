// The outputs of a report: the text for standard output, the HTML page and
// the CSV file. Each is one writer, and every writer takes the same steps in
// the same order: the head (the logs about to be read), each visit and each
// skipped stretch as the logs give them, the summary, then Finish. A writer
// holds its own pending bytes, handed on in pieces so that a report of a
// large log is never held whole, and its own files; the run over the logs
// (WriteReports) feeds every writer alike and never asks which one it is.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/formats/csv_export.hpp"
#include "report/formats/html_report.hpp"
#include "report/formats/report_rows.hpp"
#include "report/formats/student_html.hpp"
#include "report/formats/student_table.hpp"
#include "report/model/students.hpp"
#include "report/reading/log_reader.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

// Takes bytes (for standard output, standard error, a file); false when they
// could not all be written.
using WriteBytes = std::function<bool(std::string_view bytes)>;

// A file an output is made in, written from its start, then put in place of
// the output's name or read back from its start (the CSV rows' scratch
// file). Never put in place, it leaves nothing behind. In the program a
// temporary file beside the output's name (CreateFileDraft) or a scratch
// file with no name (CreateScratchDraft); in tests and fuzzers, memory
// (MemoryDraft).
class Draft {
public:
    Draft() = default;
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;
    Draft(Draft&&) = delete;
    Draft& operator=(Draft&&) = delete;
    virtual ~Draft() = default;

    // False when the bytes were not all written.
    virtual bool Write(std::string_view bytes) = 0;
    // False when it could not be put in place whole.
    virtual bool PutInPlace() = 0;
    // The bytes written, read from their start; empty when they cannot be.
    virtual std::optional<reading::ReadLogBytes> ReadBack() = 0;
};

// A temporary file beside path, created exclusively; empty when it cannot
// be. Put in place, it takes path's place in one step; never read back.
std::unique_ptr<Draft> CreateFileDraft(const std::string& path);
// A scratch file in path's folder, only ever read back (never put in
// place): it has no name there, so nothing is left behind even when the
// process is killed. Empty when it cannot be made.
std::unique_ptr<Draft> CreateScratchDraft(const std::string& path);

// The draft of the output named path: the stream itself when the name
// stands for one (a character device, a FIFO), written in place as a shell
// redirection writes it and never replaced; else a temporary file beside
// it (CreateFileDraft). File is empty when neither can be had, Problem then
// telling why when the system says.
struct OutputDraft {
    std::unique_ptr<Draft> File;
    bool Stream = false;
    std::string Problem;
};
OutputDraft CreateOutputDraft(const std::string& path);

// Keeps the bytes; reads them back in pieces of at most read_piece bytes.
class MemoryDraft final : public Draft {
public:
    explicit MemoryDraft(std::size_t read_piece = reading::ReadPieceBytes)
        : ReadPiece(read_piece) {}
    bool Write(std::string_view bytes) override;
    bool PutInPlace() override;
    std::optional<reading::ReadLogBytes> ReadBack() override;
    [[nodiscard]] const std::string& Bytes() const { return Written; }
    [[nodiscard]] bool Placed() const { return InPlace; }

private:
    std::size_t ReadPiece;
    std::string Written;
    std::size_t ReadOffset = 0;
    bool InPlace = false;
};

class ReportWriter {
public:
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;
    ReportWriter(ReportWriter&&) = delete;
    ReportWriter& operator=(ReportWriter&&) = delete;
    virtual ~ReportWriter() = default;

    // An output that shows no head, no skipped stretch or no summary keeps
    // the base's step, which only hands on what is pending at the summary.
    virtual void Head(std::span<const LogName> logs);
    // One visit: its row, and the same visit as a CSV row for the student
    // with that id.
    virtual void Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) = 0;
    virtual void Skipped(std::size_t log_number, std::size_t line_number, std::string_view reason);
    // The summary, once every log is read; what is pending is handed on.
    virtual void Summary(const ReportSummary& summary);
    // Ends the output. all_read is false when a log could not be read to
    // its end: no file is then put in place. Otherwise the file is put in
    // place, or err is told why not. False when the output failed.
    virtual bool Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) = 0;

    // Hands on what is pending once it fills a piece.
    void FlushWhenFull();

protected:
    explicit ReportWriter(WriteBytes sink) : Sink(std::move(sink)) {}
    std::string& Pending() { return PendingBytes; }
    // Hands on what is pending; after a failed write, nothing more is.
    void Flush();
    [[nodiscard]] bool Failed() const { return WriteFailed; }

private:
    WriteBytes Sink;
    std::string PendingBytes;
    bool WriteFailed = false;
};

// The text report, for standard output, in the reader's character set.
class TextWriter final : public ReportWriter {
public:
    TextWriter(WriteBytes out, reading::ReaderCharset charset);
    void Head(std::span<const LogName> logs) override;
    void Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) override;
    void Skipped(std::size_t log_number, std::size_t line_number, std::string_view reason) override;
    void Summary(const ReportSummary& summary) override;
    bool Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) override;

private:
    reading::ReaderCharset Charset;
    StudentTable Table;  // the students' section, after the summary
};

// What a page adds to the HTML report, after its heading (the results
// page's filter form and download links); given the summary, so that it may
// list what the logs hold.
using HtmlAround = std::function<void(std::string& out, const ReportSummary& summary)>;

// An output made whole in file, then put in place of path: what is
// written is the kind's (what names it in a message, "the HTML report {}", {} its path).
class DraftWriter : public ReportWriter {
public:
    bool Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) override;

protected:
    // What is pending goes into the file.
    DraftWriter(std::unique_ptr<Draft> file, std::string path, std::string_view kind);
    // What is pending goes to sink; the file is written by WriteToFile.
    DraftWriter(WriteBytes sink, std::unique_ptr<Draft> file, std::string path,
                std::string_view kind);
    // Straight into the file; false (and the file not put in place) once a
    // write failed.
    bool WriteToFile(std::string_view bytes);
    // The file is not to be put in place: part of it could not be made.
    void LoseFile();

private:
    std::unique_ptr<Draft> File;
    std::string Path;
    std::string_view Kind;
    bool FileFailed = false;
};

// The HTML page. The summary comes first on the page, so the rows wait in
// scratch until it is known, then are copied into the file after it.
class HtmlWriter final : public DraftWriter {
public:
    // Only the rows of page are listed (all of them by default); the
    // summary still counts every one.
    HtmlWriter(std::unique_ptr<Draft> scratch, std::unique_ptr<Draft> file, std::string path,
               HtmlAround around = {}, RowPage page = {});
    // The students view in place of the attempts: their list, or one
    // student's own view when the choice holds a key.
    void ShowStudents(StudentsChoice choice, StudentLinks links);
    // The students' section before the attempts, as the text report has it
    // after its summary: every student and quiz by name, with no links (a
    // page saved as a file).
    void AddStudentsSection();
    void Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) override;
    void Skipped(std::size_t log_number, std::size_t line_number, std::string_view reason) override;
    void Summary(const ReportSummary& summary) override;
    bool Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) override;

private:
    std::unique_ptr<Draft> Scratch;
    HtmlAround Around;
    RowPage Page;
    std::size_t Rows = 0;  // the attempts and skipped stretches met so far
    std::optional<StudentsChoice> Students;
    bool StudentsSection = false;
    StudentLinks Links;
    StudentTable Table;
};

// The item analysis CSV file (item_report.hpp), made from the summary.
class ItemsWriter final : public DraftWriter {
public:
    ItemsWriter(std::unique_ptr<Draft> file, std::string path);
    void Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) override;
    void Summary(const ReportSummary& summary) override;
};

// How an output whose rows waited in scratch ends: with every log read,
// file is put in place when whole, else err is told, naming it by kind
// ("the CSV file {}", {} its path); with a log unread, it is dropped. False
// when the output failed.
bool PutInPlaceWhenWhole(bool all_read, bool whole, std::unique_ptr<Draft>& file,
                         std::string_view kind, const std::string& path, const WriteBytes& err);

// The CSV file: the rows wait in scratch until every attempt is known
// (csv_export.hpp), then are copied into file, which is put in place of
// path.
class CsvWriter final : public ReportWriter {
public:
    CsvWriter(std::unique_ptr<Draft> scratch, std::unique_ptr<Draft> file, std::string path);
    void Visit(const VisitRow& row, const CsvRow& csv, std::size_t student_id) override;
    bool Finish(bool all_read, const model::StudentBook& book, const WriteBytes& err) override;

private:
    std::unique_ptr<Draft> Scratch;
    std::unique_ptr<Draft> File;
    std::string Path;
};

}  // namespace report::formats
