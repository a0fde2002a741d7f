#include "report/quiz_report.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "platform/report_io.hpp"
#include "quiz_version.hpp"
#include "report/csv_export.hpp"
#include "report/html_report.hpp"
#include "report/log_reader.hpp"
#include "report/submission.hpp"
#include "report/text_report.hpp"
#include "report/totals.hpp"

namespace {

constexpr std::string_view Usage =
    "usage: quiz-report [OPTIONS] [LOG...]\n"
    "Lists every attempt of the visit logs with its mark, then for each quiz the\n"
    "students, the marks, each class's figures and, for each question, how many\n"
    "gave each answer.\n"
    "  LOG                  a visit log; several are read in turn, - is standard\n"
    "                       input (by default the log the quiz program writes)\n"
    "  -o, --html FILE      also write the report as one HTML page\n"
    "      --csv FILE       also write every attempt to a CSV file (UTF-8)\n"
    "      --quiz NAME      only the quiz of that name (the form's first field)\n"
    "      --class NAME     only that class (case and blanks around it aside)\n"
    "      --attempts RULE  which attempts of a student the statistics count:\n"
    "                       last (the default), best (the highest mark) or all\n"
    "  -h, --help           this help\n"
    "      --version        the version\n"
    "Exit status: 0 the report was written; 1 a log could not be read or an\n"
    "output written; 2 the command line is wrong.\n";

// Output is handed on in pieces of about this size, so that a report of a
// large log is never held whole.
constexpr std::size_t OutputPieceBytes = std::size_t{64} * 1024;

struct Output {
    WriteBytes Write;
    std::string Pending;
    bool Failed = false;
};

void Flush(Output& output) {
    if (!output.Pending.empty() && !output.Failed) {
        output.Failed = !output.Write(output.Pending);
    }
    output.Pending.clear();
}

void FlushWhenFull(Output& output) {
    if (output.Pending.size() >= OutputPieceBytes) {
        Flush(output);
    }
}

// Why a record that reads as CSV is still no visit line; empty when it is.
std::string_view VisitLineProblem(std::size_t field_count) {
    if (field_count < VisitLeadFields) {
        return "not a visit line: no address after the date";
    }
    if (field_count > VisitLeadFields + FieldTableSize) {
        return "not a visit line: more values than a form can send";
    }
    return {};
}

// What a skipped stretch was: the problem of the line it begins with, and
// the lines it spans when there are several.
std::string SkippedReason(const LogLine& line) {
    std::string reason;
    if (line.LastLineNumber > line.LineNumber) {
        reason = "lines " + std::to_string(line.LineNumber) + " to " +
                 std::to_string(line.LastLineNumber) + ", ";
        if (line.Problem == CsvProblem::EmptyLine) {
            return reason + "empty lines";
        }
    }
    reason += DescribeCsvProblem(line.Problem);
    return reason;
}

struct Outputs {
    std::optional<Output> Text;
    std::optional<Output> Html;
    std::optional<Output> Csv;
};

// The state of a run over the logs.
struct Run {
    const ReportOptions& Options;
    Outputs Out;
    StudentBook& Book;
    ReportTotals Skipped;
    FieldTable Table;  // used for every visit, so its strings keep their storage
};

void ReportSkippedLine(Run& run, std::size_t log_number, std::size_t line_number,
                       std::string_view reason) {
    CountSkippedLine(run.Skipped, line_number, log_number);
    AppendTextSkippedLine(run.Out.Text->Pending, log_number, line_number, reason);
    if (run.Out.Html) {
        AppendHtmlSkippedLine(run.Out.Html->Pending, log_number, line_number, reason);
    }
}

bool IsWanted(const ReportOptions& options, const FieldTable& table) {
    if (options.Quiz && table[QuizNameIndex].Value != *options.Quiz) {
        return false;
    }
    return !options.Class || FoldedName(table[FurtherFieldIndex].Value) == *options.Class;
}

void ReportVisit(Run& run, const LogInput& log, std::size_t log_number, std::size_t line_number,
                 const std::vector<std::string>& fields) {
    FieldTable& table = run.Table;
    LoadFieldTable(std::span(fields).subspan(VisitLeadFields), table);
    if (!IsWanted(run.Options, table)) {
        return;
    }
    const Assessment assessment = AssessSubmission(table);
    const StudentRecord& student =
        RecordAttempt(run.Book, table[QuizNameIndex].Value, table[LastNameIndex].Value,
                      table[FirstNameIndex].Value, table[FurtherFieldIndex].Value, assessment);

    VisitRow row;
    row.LogNumber = log_number;
    row.LineNumber = line_number;
    row.DateText = fields[0];
    row.Address = fields[1];
    row.Quiz = table[QuizNameIndex].Value;
    row.LastName = table[LastNameIndex].Value;
    row.FirstName = table[FirstNameIndex].Value;
    row.FurtherField = table[FurtherFieldIndex].Value;
    row.Attempt = student.Attempts;
    row.Graded = assessment.Graded;
    if (assessment.Graded) {
        row.Mark = MarkText(assessment.Result.MarkValue, run.Options.DecimalSeparator);
    } else {
        row.NoMarkReason = assessment.NoMarkReason;
    }
    AppendTextVisit(run.Out.Text->Pending, row, run.Options.Charset);
    if (run.Out.Html) {
        AppendHtmlVisit(run.Out.Html->Pending, row);
    }
    if (run.Out.Csv) {
        CsvRow csv;
        csv.LogName = log.Name.Utf8;
        csv.Visit = &row;
        if (assessment.Graded) {
            csv.Mark = assessment.Result.MarkValue;
        }
        csv.Answers = &assessment.AnswersGiven;
        AppendCsvScratchRecord(run.Out.Csv->Pending, student.Id, csv);
    }
}

// Reads one log to its end; false when it could not be. last_line is the
// last line read.
bool ReportLog(Run& run, const LogInput& log, std::size_t log_number, std::size_t& last_line) {
    LogReader reader;
    reader.Read = log.Read;
    LogLine line;
    while (NextLogLine(reader, line)) {
        last_line = line.LastLineNumber;
        if (line.Problem != CsvProblem::None) {
            ReportSkippedLine(run, log_number, line.LineNumber, SkippedReason(line));
        } else if (const std::string_view problem = VisitLineProblem(reader.Fields.size());
                   !problem.empty()) {
            ReportSkippedLine(run, log_number, line.LineNumber, problem);
        } else {
            ReportVisit(run, log, log_number, line.LineNumber, reader.Fields);
        }
        FlushWhenFull(*run.Out.Text);
        for (std::optional<Output>* output : {&run.Out.Html, &run.Out.Csv}) {
            if (*output) {
                FlushWhenFull(**output);
            }
        }
    }
    return !reader.ReadFailed;
}

}  // namespace

ReportOutcome WriteReports(std::span<const LogInput> logs, const ReportOptions& options,
                           const ReportWriters& writers, StudentBook& book) {
    book.Rule = options.Rule;
    Run run{options, {}, book, {}, {}};
    run.Out.Text = Output{writers.Text, {}, false};
    if (writers.Html != nullptr) {
        run.Out.Html = Output{*writers.Html, {}, false};
    }
    if (writers.CsvScratch != nullptr) {
        run.Out.Csv = Output{*writers.CsvScratch, {}, false};
    }
    std::vector<LogName> names;
    names.reserve(logs.size());
    std::transform(logs.begin(), logs.end(), std::back_inserter(names),
                   [](const LogInput& log) { return log.Name; });
    AppendTextHead(run.Out.Text->Pending, names);
    if (run.Out.Html) {
        AppendHtmlHead(run.Out.Html->Pending, names);
    }

    ReportOutcome outcome;
    std::string note;
    const bool several = logs.size() > 1;
    for (std::size_t k = 0; k < logs.size(); ++k) {
        std::size_t last_line = 0;
        if (!ReportLog(run, logs[k], several ? k + 1 : 0, last_line)) {
            outcome.ReadFailed = true;
            outcome.UnreadLogs.emplace_back(logs[k].Name.AsGiven);
            note += note.empty() ? "" : " ";
            note += "The visit log " + Quoted(logs[k].Name.AsGiven) +
                    " could not be read to its end: this report stops there after line " +
                    std::to_string(last_line) + ".";
        }
    }
    if (book.Rule != AttemptRule::All) {
        CountChosenAttempts(book);
    }

    ReportSummary summary;
    summary.Logs = names;
    summary.Book = &book;
    summary.Skipped = &run.Skipped;
    summary.Note = note;
    summary.DecimalSeparator = options.DecimalSeparator;
    summary.Filtered = options.Quiz.has_value() || options.Class.has_value();
    AppendTextSummary(run.Out.Text->Pending, summary, options.Charset);
    Flush(*run.Out.Text);
    if (run.Out.Html) {
        AppendHtmlSummary(run.Out.Html->Pending, summary);
        Flush(*run.Out.Html);
    }
    if (run.Out.Csv) {
        Flush(*run.Out.Csv);
    }
    outcome.TextFailed = run.Out.Text->Failed;
    outcome.HtmlFailed = run.Out.Html && run.Out.Html->Failed;
    outcome.CsvFailed = run.Out.Csv && run.Out.Csv->Failed;
    return outcome;
}

namespace {

// An output file being written: to a temporary file beside its name, put
// in place only when whole. Removed, never left behind, on any failure.
struct PendingFile {
    std::string Path;
    std::string Kind;  // "HTML report", "CSV file"
    std::optional<platform::TemporaryFile> File;
};

void Discard(PendingFile& pending) {
    pending.File.reset();
}

// Closes and renames into place; false (the file removed) when that fails.
bool PutInPlace(PendingFile& pending) {
    const bool moved = pending.File->PutInPlace(pending.Path);
    pending.File.reset();
    return moved;
}

WriteBytes WriterOf(const platform::TemporaryFile& file) {
    const platform::OutputFile* output = &file.File();
    return [output](std::string_view bytes) { return platform::WriteToFile(*output, bytes); };
}

struct OpenedLog {
    std::string Path;
    std::string Utf8Name;
    platform::InputFile File;
};

// Copies the CSV scratch into the CSV file's temporary file; false when
// either could not be used.
// The scratch is removed either way.
bool FinishCsv(PendingFile& scratch, const PendingFile& csv, const StudentBook& book) {
    bool copied = false;
    if (const std::optional<platform::InputFile> input = scratch.File->ReadBack()) {
        copied = CopyCsvScratch(
            [&input](char* buffer, std::size_t size) {
                return platform::ReadSome(*input, buffer, size);
            },
            book, WriterOf(*csv.File));
    }
    scratch.File.reset();
    return copied;
}

}  // namespace

namespace {

// Opens every log before anything is written, so that a report is never
// made of some of them, and no output can be one of them. Empty (the
// message written) when one cannot be opened.
std::optional<std::vector<OpenedLog>> OpenLogs(const std::vector<std::string>& paths,
                                               const ReportContext& context,
                                               const WriteBytes& err) {
    std::vector<OpenedLog> logs;
    for (const std::string& path : paths) {
        if (path == StandardInputName) {
            logs.push_back({path, "standard input", platform::StandardInput()});
            continue;
        }
        platform::OpenedInput opened = platform::OpenForReading(path);
        if (!opened.File) {
            std::string message = "quiz-report: cannot open the visit log " + Quoted(path) + ": " +
                                  opened.Error + "\n";
            if (opened.AccessDenied) {
                message +=
                    "quiz-report: the log and its folder are kept from other users; ask for "
                    "read access to the log and search access to its folder, for instance "
                    "through the teachers' group of the log's folder\n";
            }
            err(message);
            return std::nullopt;
        }
        logs.push_back({path, context.ReaderTextToUtf8(path), std::move(*opened.File)});
    }
    return logs;
}

// Why the outputs cannot be written: one names a log (by any path), or its
// temporary file cannot be created. Empty when all are ready.
std::string PrepareOutputs(std::vector<PendingFile>& outputs, const std::vector<OpenedLog>& logs) {
    for (const PendingFile& pending : outputs) {
        const auto same = std::find_if(logs.begin(), logs.end(), [&](const OpenedLog& log) {
            return platform::IsSameFile(log.File, pending.Path);
        });
        if (same != logs.end()) {
            return "quiz-report: the " + pending.Kind + " " + Quoted(pending.Path) +
                   " would overwrite the visit log " + Quoted(same->Path) +
                   ": give it another name\n";
        }
    }
    for (PendingFile& pending : outputs) {
        pending.File = platform::CreateTemporaryBeside(pending.Path);
        if (!pending.File) {
            return "quiz-report: cannot create the " + pending.Kind + " " + Quoted(pending.Path) +
                   "\n";
        }
    }
    return {};
}

ReportOptions OptionsOf(const ReportArguments& parsed, const ReportContext& context) {
    ReportOptions options;
    options.Rule = parsed.Rule;
    options.DecimalSeparator = context.DecimalSeparator;
    options.Charset = context.Charset;
    // Typed in the reader's character set, compared with what the log holds.
    if (parsed.Quiz) {
        options.Quiz = Utf8ToLogText(context.ReaderTextToUtf8(*parsed.Quiz));
    }
    if (parsed.Class) {
        options.Class = FoldedName(Utf8ToLogText(context.ReaderTextToUtf8(*parsed.Class)));
    }
    return options;
}

std::vector<LogInput> InputsOf(const std::vector<OpenedLog>& logs) {
    std::vector<LogInput> inputs;
    inputs.reserve(logs.size());
    std::transform(logs.begin(), logs.end(), std::back_inserter(inputs), [](const OpenedLog& log) {
        const platform::InputFile* input = &log.File;
        return LogInput{LogName{log.Path, log.Utf8Name}, [input](char* buffer, std::size_t size) {
                            return platform::ReadSome(*input, buffer, size);
                        }};
    });
    return inputs;
}

// Puts the HTML report in place, or removes it; false when it failed.
bool FinishHtml(PendingFile& html, const ReportOutcome& outcome, const WriteBytes& err) {
    if (outcome.ReadFailed) {
        Discard(html);
        return true;
    }
    if (outcome.HtmlFailed || !PutInPlace(html)) {
        Discard(html);
        err("quiz-report: writing the HTML report " + Quoted(html.Path) + " failed\n");
        return false;
    }
    return true;
}

// Fills the CSV file from its scratch and puts it in place, or removes
// both; false when it failed.
bool FinishCsvFile(PendingFile& csv, PendingFile& scratch, const ReportOutcome& outcome,
                   const StudentBook& book, const WriteBytes& err) {
    const bool whole = !outcome.ReadFailed && !outcome.CsvFailed && FinishCsv(scratch, csv, book);
    Discard(scratch);
    if (outcome.ReadFailed) {
        Discard(csv);
        return true;
    }
    if (!whole || !PutInPlace(csv)) {
        Discard(csv);
        err("quiz-report: writing the CSV file " + Quoted(csv.Path) + " failed\n");
        return false;
    }
    return true;
}

// Tells of the logs that could not be read to their end and of a text
// report that could not be written; true when there were any.
bool ReportReadAndTextFailures(const ReportOutcome& outcome, const WriteBytes& err) {
    for (const std::string& path : outcome.UnreadLogs) {
        err("quiz-report: reading the visit log " + Quoted(path) +
            " failed; no HTML report or CSV file was written\n");
    }
    if (outcome.TextFailed) {
        err("quiz-report: writing the report to standard output failed\n");
    }
    return outcome.ReadFailed || outcome.TextFailed;
}

}  // namespace

int RunQuizReport(std::span<const std::string> arguments, const ReportContext& context,
                  const WriteBytes& out, const WriteBytes& err) {
    const ReportArguments parsed = ParseReportArguments(arguments, context.DefaultLogPath);
    if (!parsed.Error.empty()) {
        err("quiz-report: " + parsed.Error + "\n" + std::string(Usage));
        return ReportUsageError;
    }
    if (parsed.Help) {
        return out(Usage) ? ReportDone : ReportFailed;
    }
    if (parsed.Version) {
        return out("quiz-report " + std::string(QuizVersion) + "\n") ? ReportDone : ReportFailed;
    }
    std::optional<std::vector<OpenedLog>> opened = OpenLogs(parsed.LogPaths, context, err);
    if (!opened) {
        return ReportFailed;
    }
    const std::vector<OpenedLog>& logs = *opened;

    // The outputs are written beside their final names and put in place
    // only when whole: a run that fails half-way never leaves half a file,
    // and a link at that name is replaced, never written through. The CSV
    // rows wait in a scratch file beside it until every attempt is known
    // (csv_export.hpp).
    std::vector<PendingFile> outputs;
    if (parsed.HtmlPath) {
        outputs.push_back({*parsed.HtmlPath, "HTML report", std::nullopt});
    }
    if (parsed.CsvPath) {
        outputs.push_back({*parsed.CsvPath, "CSV file", std::nullopt});
        outputs.push_back({*parsed.CsvPath, "CSV file", std::nullopt});
    }
    if (const std::string problem = PrepareOutputs(outputs, logs); !problem.empty()) {
        err(problem);
        return ReportFailed;
    }
    PendingFile* html = parsed.HtmlPath ? &outputs.front() : nullptr;
    PendingFile* csv = parsed.CsvPath ? &outputs[outputs.size() - 2] : nullptr;
    PendingFile* scratch = parsed.CsvPath ? &outputs.back() : nullptr;

    std::optional<WriteBytes> html_writer;
    std::optional<WriteBytes> scratch_writer;
    ReportWriters writers{out};
    if (html != nullptr) {
        html_writer = WriterOf(*html->File);
        writers.Html = &*html_writer;
    }
    if (scratch != nullptr) {
        scratch_writer = WriterOf(*scratch->File);
        writers.CsvScratch = &*scratch_writer;
    }
    StudentBook book;
    const ReportOutcome outcome =
        WriteReports(InputsOf(logs), OptionsOf(parsed, context), writers, book);
    opened.reset();

    bool failed = ReportReadAndTextFailures(outcome, err);
    if (html != nullptr && !FinishHtml(*html, outcome, err)) {
        failed = true;
    }
    if (csv != nullptr && !FinishCsvFile(*csv, *scratch, outcome, book, err)) {
        failed = true;
    }
    return failed ? ReportFailed : ReportDone;
}
