#include "report/quiz_report.hpp"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "platform/platform.hpp"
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

// A name given on the command line, as a message shows it: each control
// character as an escape (\n, \t, \x1b), so that a file name holding a
// line end cannot forge a line of the messages, nor an escape sequence
// work the terminal. Every other byte stays as given (a Windows path keeps
// its backslashes).
std::string Shown(std::string_view given) {
    constexpr std::string_view Hex = "0123456789abcdef";
    std::string shown;
    for (const char c : given) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += Hex[byte >> 4U];
            shown += Hex[byte & 0x0FU];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Quoted(std::string_view path) {
    return '"' + Shown(path) + '"';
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

std::optional<AttemptRule> AttemptRuleNamed(std::string_view name) {
    if (name == "last") {
        return AttemptRule::Last;
    }
    if (name == "best") {
        return AttemptRule::Best;
    }
    if (name == "all") {
        return AttemptRule::All;
    }
    return std::nullopt;
}

// The option getopt stopped at, for a message: a short one by its letter
// (optopt), a long one as given, without its value.
std::string OptionNamed(int short_option, std::string_view given) {
    if (short_option > ' ' && short_option < 0x7F) {
        std::string name(1, '-');
        name += static_cast<char>(short_option);
        return name;
    }
    return Shown(given.substr(0, given.find('=')));
}

}  // namespace

ReportArguments ParseReportArguments(std::span<const std::string> arguments,
                                     std::string_view default_log_path) {
    enum : int {
        HtmlOption = 'o',
        HelpOption = 'h',
        CsvOption = 256,
        QuizOption,
        ClassOption,
        AttemptsOption,
        VersionOption
    };
    static const std::array<option, 8> Options{{
        {"html", required_argument, nullptr, HtmlOption},
        {"csv", required_argument, nullptr, CsvOption},
        {"quiz", required_argument, nullptr, QuizOption},
        {"class", required_argument, nullptr, ClassOption},
        {"attempts", required_argument, nullptr, AttemptsOption},
        {"help", no_argument, nullptr, HelpOption},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    }};
    // getopt_long wants a C command line it may reorder: copies of the
    // arguments, behind the program's name.
    std::vector<std::string> copies{"quiz-report"};
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    std::transform(copies.begin(), copies.end(), std::back_inserter(argv),
                   [](std::string& copy) { return copy.data(); });
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    ReportArguments parsed;
    // A fresh scan (0, not 1, also resets the GNU scanner's own state), with
    // the messages written here, not by getopt.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int found = getopt_long(argc, argv.data(), ":ho:", Options.data(), nullptr);
        if (found == -1) {
            break;
        }
        // The argument just read, for the messages.
        const std::string given = argv[static_cast<std::size_t>(optind - 1)];
        switch (found) {
            case HtmlOption:
                parsed.HtmlPath = optarg;
                break;
            case CsvOption:
                parsed.CsvPath = optarg;
                break;
            case QuizOption:
                parsed.Quiz = optarg;
                break;
            case ClassOption:
                parsed.Class = optarg;
                break;
            case AttemptsOption:
                if (const auto rule = AttemptRuleNamed(optarg)) {
                    parsed.Rule = *rule;
                } else {
                    parsed.Error = "--attempts takes last, best or all, not " + Quoted(optarg);
                    return parsed;
                }
                break;
            case HelpOption:
                parsed.Help = true;
                break;
            case VersionOption:
                parsed.Version = true;
                break;
            case ':':
                parsed.Error = OptionNamed(optopt, given) + " needs a value";
                return parsed;
            default:
                parsed.Error = "unknown option " + OptionNamed(optopt, given);
                return parsed;
        }
    }
    // The scan has moved the operands behind the options, in their order.
    for (auto k = static_cast<std::size_t>(optind); k < copies.size(); ++k) {
        parsed.LogPaths.emplace_back(argv[k]);
    }
    if (parsed.LogPaths.empty()) {
        parsed.LogPaths.emplace_back(default_log_path);
    }
    if (parsed.HtmlPath && parsed.CsvPath && *parsed.HtmlPath == *parsed.CsvPath) {
        parsed.Error = "the HTML report and the CSV file must have names of their own";
    }
    return parsed;
}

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
    if (pending.File) {
        platform::Close(pending.File->File);
        platform::RemoveFile(pending.File->Path);
        pending.File.reset();
    }
}

// Closes and renames into place; false (the file removed) when that fails.
bool PutInPlace(PendingFile& pending) {
    const bool closed = platform::Close(pending.File->File);
    const bool moved = closed && platform::MoveIntoPlace(pending.File->Path, pending.Path);
    if (!moved) {
        platform::RemoveFile(pending.File->Path);
    }
    pending.File.reset();
    return moved;
}

WriteBytes WriterOf(const platform::TemporaryFile& file) {
    const platform::OutputFile output = file.File;
    return [output](std::string_view bytes) { return platform::WriteToFile(output, bytes); };
}

struct OpenedLog {
    std::string Path;
    std::string Utf8Name;
    platform::InputFile File;
    bool IsStandardInput = false;
};

void CloseLogs(const std::vector<OpenedLog>& logs) {
    for (const OpenedLog& log : logs) {
        if (!log.IsStandardInput) {
            platform::Close(log.File);
        }
    }
}

// Copies the CSV scratch into the CSV file's temporary file; false when
// either could not be used.
// The scratch is removed either way.
bool FinishCsv(PendingFile& scratch, const PendingFile& csv, const StudentBook& book) {
    const std::string path = scratch.File->Path;
    const bool closed = platform::Close(scratch.File->File);
    scratch.File.reset();
    const platform::OpenedInput opened =
        closed ? platform::OpenForReading(path) : platform::OpenedInput{};
    bool copied = false;
    if (opened.File) {
        const platform::InputFile input = *opened.File;
        copied = CopyCsvScratch(
            [input](char* buffer, std::size_t size) {
                return platform::ReadSome(input, buffer, size);
            },
            book, WriterOf(*csv.File));
        platform::Close(input);
    }
    platform::RemoveFile(path);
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
            logs.push_back({path, "standard input", platform::StandardInput(), true});
            continue;
        }
        const platform::OpenedInput opened = platform::OpenForReading(path);
        if (!opened.File) {
            CloseLogs(logs);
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
        logs.push_back({path, context.ReaderTextToUtf8(path), *opened.File, false});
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
        const platform::InputFile input = log.File;
        return LogInput{LogName{log.Path, log.Utf8Name}, [input](char* buffer, std::size_t size) {
                            return platform::ReadSome(input, buffer, size);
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
    const std::optional<std::vector<OpenedLog>> opened = OpenLogs(parsed.LogPaths, context, err);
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
        for (PendingFile& pending : outputs) {
            Discard(pending);
        }
        CloseLogs(logs);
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
    CloseLogs(logs);

    bool failed = ReportReadAndTextFailures(outcome, err);
    if (html != nullptr && !FinishHtml(*html, outcome, err)) {
        failed = true;
    }
    if (csv != nullptr && !FinishCsvFile(*csv, *scratch, outcome, book, err)) {
        failed = true;
    }
    return failed ? ReportFailed : ReportDone;
}
