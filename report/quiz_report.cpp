/*
 * Runs the quiz-report command: reads the arguments, opens the logs and then the outputs, and
 * streams each log line to the writers. RunQuizReport leads, and WriteReports does the reading: a
 * line that is a visit is assessed, recorded in the student book and handed to each writer as a
 * row, while other lines are reported as skipped. Writers get Head first, then rows and skipped
 * lines, then Summary once the counted attempts are known, and at last Finish, which is told
 * whether the logs were read whole. One Run carries the state shared by the lines of all the logs.
 */
#include "report/quiz_report.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>

#include "platform/report_io.hpp"
#include "quiz_version.hpp"
#include "report/csv_export.hpp"
#include "report/log_files.hpp"
#include "report/log_reader.hpp"
#include "report/report_writers.hpp"
#include "report/submission.hpp"
#include "report/totals.hpp"

namespace {

constexpr std::string_view Usage =
    "usage: quiz-report [OPTIONS] [LOG...]\n"
    "Lists every attempt of the visit logs with its mark, then for each quiz the\n"
    "students, the marks, each class's figures and, for each question, how many\n"
    "gave each answer and how well it tells the students apart (item analysis).\n"
    "  LOG                  a visit log; several are read in turn, - is standard\n"
    "                       input (by default the log the quiz program writes)\n"
    "  -o, --html FILE      also write the report as one HTML page\n"
    "      --csv FILE       also write every attempt to a CSV file (UTF-8)\n"
    "      --items FILE     also write the item analysis of each question to a CSV\n"
    "                       file (UTF-8)\n"
    "      --quiz NAME      only the quiz of that name (the form's first field)\n"
    "      --class NAME     only that class (case and blanks around it aside)\n"
    "      --attempts RULE  which attempts of a student the statistics count:\n"
    "                       last (the default), best (the highest mark) or all\n"
    "  -h, --help           this help\n"
    "      --version        the version\n"
    "Exit status: 0 the report was written; 1 a log could not be read or an\n"
    "output written; 2 the command line is wrong.\n";

// Why a record that reads as CSV is still no visit line; empty when it is.
std::string_view VisitLineProblem(std::size_t field_count) {
    // ReportVisit takes the date and the address from fields 0 and 1 without a test of its own, so
    // shorter records have to be stopped here.
    if (field_count < VisitLeadFields) {
        return "not a visit line: no address after the date";
    }
    // A record with exactly the lead fields, or with a full table after them, still passes.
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

// The state of a run over the logs.
struct Run {
    // The options and the book are held by reference and the writers as a span, so a Run must not
    // outlive what WriteReports was given.
    const ReportOptions& Options;
    std::span<const std::unique_ptr<ReportWriter>> Writers;
    StudentBook& Book;
    // Only the skipped-line figures are filled here; the attempts are counted in the book.
    ReportTotals Skipped;
    Assessment Assessed;  // used for every visit, so its strings keep their storage
    SeenNames Seen;
};

void GatherNames(SeenNames& seen, std::span<const std::string_view> values) {
    // Quizzes are told apart by their exact text. Classes are kept under the folded name with the
    // first spelling met: after "3A", a later " 3a" adds nothing.
    const std::string_view quiz = FormValue(values, QuizNameIndex);
    if (!seen.Quizzes.contains(quiz)) {
        seen.Quizzes.emplace(quiz);
    }
    const std::string_view further = FormValue(values, FurtherFieldIndex);
    std::string folded = FoldedName(further);
    if (!seen.Classes.contains(folded)) {
        seen.Classes.emplace(std::move(folded), further);
    }
}

void ReportSkippedLine(Run& run, std::size_t log_number, std::size_t line_number,
                       std::string_view reason) {
    // The totals keep the numbers of the first few lines only, while the writers hear of each one.
    CountSkippedLine(run.Skipped, line_number, log_number);
    for (const std::unique_ptr<ReportWriter>& writer : run.Writers) {
        writer->Skipped(log_number, line_number, reason);
    }
}

bool IsWanted(const ReportOptions& options, std::span<const std::string_view> values) {
    // The quiz has to match exactly, but the class is compared folded. options.Class must
    // therefore be folded already, as OptionsOf does; an unfolded "3A" would match no line.
    if (options.Quiz && FormValue(values, QuizNameIndex) != *options.Quiz) {
        return false;
    }
    return !options.Class || FoldedName(FormValue(values, FurtherFieldIndex)) == *options.Class;
}

void ReportVisit(Run& run, const LogInput& log, std::size_t log_number, std::size_t line_number,
                 std::span<const std::string_view> fields) {
    const std::span<const std::string_view> values = FormValuesOf(fields);
    // Done before the filter, so the names gathered include the quizzes and classes that the
    // filter leaves out.
    if (run.Options.GatherNames) {
        GatherNames(run.Seen, values);
    }
    // A visit the filter drops reaches neither the book nor the writers, and does not count as a
    // skipped line.
    if (!IsWanted(run.Options, values)) {
        return;
    }
    // Overwrites the assessment of the visit before.
    AssessSubmission(values, run.Assessed);
    const Assessment& assessment = run.Assessed;
    const std::string_view quiz = FormValue(values, QuizNameIndex);
    const std::string_view last_name = FormValue(values, LastNameIndex);
    const std::string_view first_name = FormValue(values, FirstNameIndex);
    const std::string_view further = FormValue(values, FurtherFieldIndex);
    // Has to come before the row is filled, since it gives the attempt number and the student's
    // Id.
    const StudentRecord& student =
        RecordAttempt(run.Book, quiz, last_name, first_name, further, assessment);

    VisitRow row;
    row.LogNumber = log_number;
    row.LineNumber = line_number;
    row.DateText = fields[0];
    row.Address = fields[1];
    row.Quiz = quiz;
    row.LastName = last_name;
    row.FirstName = first_name;
    row.FurtherField = further;
    row.Attempt = student.Attempts;
    row.Graded = assessment.Graded;
    // Either the mark or the reason is set, and the other field keeps its initial value, so
    // writers should look at Graded first.
    if (assessment.Graded) {
        row.Mark = MarkText(assessment.Result.MarkValue, run.Options.DecimalSeparator);
    } else {
        row.NoMarkReason = assessment.NoMarkReason;
    }
    // Besides the row, the writers get the raw material of the visit. The pointers to row and to
    // the shared assessment hold only during this call: row ends with it, and the next visit
    // overwrites the assessment. A writer has to take what it needs inside Visit.
    CsvRow csv;
    csv.LogName = log.Name.Utf8;
    csv.Visit = &row;
    if (assessment.Graded) {
        csv.Mark = assessment.Result.MarkValue;
        csv.HalfPoints = &assessment.HalfPoints;
    }
    csv.Values = values;
    csv.Assessed = &assessment;
    for (const std::unique_ptr<ReportWriter>& writer : run.Writers) {
        writer->Visit(row, csv, student.Id);
    }
}

// Reads one log to its end; false when it could not be. last_line is the
// last line read.
bool ReportLog(Run& run, const LogInput& log, std::size_t log_number, std::size_t& last_line) {
    LogReader reader;
    reader.Read = log.Read;
    LogLine line;
    while (NextLogLine(reader, line)) {
        // Noted for skipped lines too, and by the last line of a record that spans several, so
        // that the note on a failed read names the point really reached.
        last_line = line.LastLineNumber;
        // The CSV problem is tested first, because the number of fields means something only for a
        // record that could be split.
        if (line.Problem != CsvProblem::None) {
            ReportSkippedLine(run, log_number, line.LineNumber, SkippedReason(line));
        } else if (const std::string_view problem = VisitLineProblem(reader.Fields.Values.size());
                   !problem.empty()) {
            ReportSkippedLine(run, log_number, line.LineNumber, problem);
        } else {
            ReportVisit(run, log, log_number, line.LineNumber, reader.Fields.Values);
        }
        // Asked after each line, skipped or not, since both kinds hand something to the writers.
        for (const std::unique_ptr<ReportWriter>& writer : run.Writers) {
            writer->FlushWhenFull();
        }
    }
    // NextLogLine also ends the loop when reading fails; only this flag tells that from the end of
    // the log.
    return !reader.ReadFailed;
}

}  // namespace

ReportOutcome WriteReports(std::span<const LogInput> logs, const ReportOptions& options,
                           std::span<const std::unique_ptr<ReportWriter>> writers,
                           StudentBook& book) {
    // Set before the first line is read, because RecordAttempt works by the book's rule.
    book.Rule = options.Rule;
    Run run{options, writers, book, {}, {}, {}};
    std::vector<LogName> names;
    names.reserve(logs.size());
    std::transform(logs.begin(), logs.end(), std::back_inserter(names),
                   [](const LogInput& log) { return log.Name; });
    // Each writer is given the names of all the logs before any row, even if the logs turn out to
    // be empty.
    for (const std::unique_ptr<ReportWriter>& writer : writers) {
        writer->Head(names);
    }

    ReportOutcome outcome;
    std::string note;
    // A single log gets number 0, which leaves it out of the skipped lines: "4" instead of "1:4".
    const bool several = logs.size() > 1;
    for (std::size_t k = 0; k < logs.size(); ++k) {
        std::size_t last_line = 0;
        // A failed log does not stop the run: the lines read from it stay in the report, the next
        // log is still read, and the note gains a sentence for each failure.
        if (!ReportLog(run, logs[k], several ? k + 1 : 0, last_line)) {
            outcome.ReadFailed = true;
            outcome.UnreadLogs.emplace_back(logs[k].Name.AsGiven);
            note += note.empty() ? "" : " ";
            note += "The visit log " + Quoted(logs[k].Name.AsGiven) +
                    " could not be read to its end: this report stops there after line " +
                    std::to_string(last_line) + ".";
        }
    }
    // Waits until all the logs are read, because a later line, even in another log, can still
    // replace a student's chosen attempt. Under All the attempts were counted as they were
    // recorded, so a count here would add to them again.
    if (book.Rule != AttemptRule::All) {
        CountChosenAttempts(book);
    }

    // The summary points into run, which ends with this function, so writers must use it within
    // Summary and not keep it for Finish. The book belongs to the caller and is passed to Finish
    // again.
    ReportSummary summary;
    summary.Logs = names;
    summary.Book = &book;
    summary.Skipped = &run.Skipped;
    summary.Note = note;
    summary.DecimalSeparator = options.DecimalSeparator;
    // Tells the writers that the figures cover only part of the logs.
    summary.Filtered = options.Quiz.has_value() || options.Class.has_value();
    if (options.GatherNames) {
        summary.Seen = &run.Seen;
    }
    for (const std::unique_ptr<ReportWriter>& writer : writers) {
        writer->Summary(summary);
    }
    return outcome;
}

namespace {

// An opened log with its two names: Path as it was given or found in a folder, for messages and
// comparisons, and Utf8Name for the report. The file stays open from the checks until the reading
// is over.
struct OpenedLog {
    std::string Path;
    std::string Utf8Name;
    platform::InputFile File;
};

// Opens every log before anything is written, so that a report is never
// made of some of them, and no output can be one of them. Empty (the
// message written) when one cannot be opened.
std::optional<std::vector<OpenedLog>> OpenLogs(const std::vector<std::string>& paths,
                                               const ReportContext& context,
                                               const WriteBytes& err) {
    const ExpandedLogPaths expanded = ExpandLogFolders(paths);
    // Only the first folder that could not be read is named; one is enough to stop the run.
    if (!expanded.Problems.empty()) {
        const auto& [folder, problem] = expanded.Problems.front();
        err("quiz-report: cannot read the visit logs of " + Quoted(folder) + ": " + problem + "\n");
        return std::nullopt;
    }
    std::vector<OpenedLog> logs;
    for (const std::string& path : expanded.Paths) {
        // Standard input is not opened by path, so the tests for compressed or unreadable files do
        // not apply to it.
        if (path == StandardInputName) {
            logs.push_back({path, "standard input", platform::StandardInput()});
            continue;
        }
        const std::string_view problem = CompressedLogProblem(path);
        // A compressed log is turned into an open that failed, with the problem as its error, so
        // that both cases share the message below.
        platform::OpenedInput opened = problem.empty()
                                           ? platform::OpenForReading(path)
                                           : platform::OpenedInput{{}, std::string(problem)};
        if (!opened.File) {
            std::string message = "quiz-report: cannot open the visit log " + Quoted(path) + ": " +
                                  opened.Error + "\n";
            // The advice on access is added only when the system refused it, not for a missing or
            // compressed log.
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

using Writers = std::vector<std::unique_ptr<ReportWriter>>;

// The writers of the outputs asked for: the text always, the HTML report
// and the CSV file when named, each made in a temporary file beside its
// name and put in place only when whole (a run that fails half-way never
// leaves half a file, and a link at that name is replaced, never written
// through); the CSV rows wait in a scratch file beside it until every
// attempt is known (csv_export.hpp). Empty (the message written) when an
// output names one of the logs, by any path, or a file cannot be created.
std::optional<Writers> OpenWriters(const ReportArguments& parsed,
                                   const std::vector<OpenedLog>& logs, const ReportContext& context,
                                   const WriteBytes& out, const WriteBytes& err) {
    struct Named {
        const std::optional<std::string>* Path;
        std::string_view Kind;
    };
    // The order matters: the calls to cannot_create below pick their entry by position, 0 for
    // HTML, 1 for CSV and 2 for the item analysis.
    const std::array<Named, 3> outputs{{{&parsed.HtmlPath, "HTML report"},
                                        {&parsed.CsvPath, "CSV file"},
                                        {&parsed.ItemsPath, "item analysis CSV file"}}};
    for (const Named& output : outputs) {
        if (!*output.Path) {
            continue;
        }
        // Compares each opened log with the file the output's path leads to, not the two texts, so
        // another spelling of the path is caught too. This runs for all outputs before any draft
        // is created.
        const auto same = std::find_if(logs.begin(), logs.end(), [&](const OpenedLog& log) {
            return platform::IsSameFile(log.File, **output.Path);
        });
        if (same != logs.end()) {
            err("quiz-report: the " + std::string(output.Kind) + " " + Quoted(**output.Path) +
                " would overwrite the visit log " + Quoted(same->Path) +
                ": give it another name\n");
            return std::nullopt;
        }
    }
    // Returns nullopt so that a caller can write the message and leave in one statement. An empty
    // problem leaves out the colon.
    const auto cannot_create = [&err](const Named& output, const std::string& problem) {
        err("quiz-report: cannot create the " + std::string(output.Kind) + " " +
            Quoted(**output.Path) + (problem.empty() ? "" : ": " + problem) + "\n");
        return std::nullopt;
    };
    // The rows of both outputs wait in a scratch file beside it until they
    // can be written; a stream's folder (/dev) is no place for one.
    const auto scratch_for = [](const OutputDraft& output, const std::string& path,
                                std::string_view stream_name) -> std::unique_ptr<Draft> {
        // Gives null both when the output itself could not be made and when its scratch file could
        // not, so the callers below have one pointer to test.
        if (!output.File) {
            return nullptr;
        }
        return CreateScratchDraft(
            output.Stream ? platform::ScratchFolder() + std::string(stream_name) : path);
    };
    Writers writers;
    // First in the list, so at each step the text writer takes its turn before the files.
    writers.push_back(std::make_unique<TextWriter>(out, context.Charset));
    if (parsed.HtmlPath) {
        OutputDraft html = CreateOutputDraft(*parsed.HtmlPath);
        std::unique_ptr<Draft> scratch = scratch_for(html, *parsed.HtmlPath, "quiz-report.html");
        if (!scratch) {
            return cannot_create(outputs[0], html.Problem);
        }
        writers.push_back(std::make_unique<HtmlWriter>(std::move(scratch), std::move(html.File),
                                                       *parsed.HtmlPath));
    }
    if (parsed.CsvPath) {
        OutputDraft csv = CreateOutputDraft(*parsed.CsvPath);
        std::unique_ptr<Draft> scratch = scratch_for(csv, *parsed.CsvPath, "quiz-report.csv");
        if (!scratch) {
            return cannot_create(outputs[1], csv.Problem);
        }
        writers.push_back(
            std::make_unique<CsvWriter>(std::move(scratch), std::move(csv.File), *parsed.CsvPath));
    }
    // This writer has no scratch file, so the draft itself is what is tested.
    if (parsed.ItemsPath) {
        OutputDraft items = CreateOutputDraft(*parsed.ItemsPath);
        if (!items.File) {
            return cannot_create(outputs[2], items.Problem);
        }
        writers.push_back(std::make_unique<ItemsWriter>(std::move(items.File), *parsed.ItemsPath));
    }
    return writers;
}

// Turns the parsed arguments into what WriteReports compares with the log. The names go from the
// reader's character set through UTF-8 to the log's own text; without that, an accented name typed
// in a terminal might match nothing. The class is also folded here, once, so that IsWanted folds
// only the log's side.
ReportOptions OptionsOf(const ReportArguments& parsed, const ReportContext& context) {
    ReportOptions options;
    options.Rule = parsed.Rule;
    options.DecimalSeparator = context.DecimalSeparator;
    // Typed in the reader's character set, compared with what the log holds.
    if (parsed.Quiz) {
        options.Quiz = Utf8ToLogText(context.ReaderTextToUtf8(*parsed.Quiz));
    }
    if (parsed.Class) {
        options.Class = FoldedName(Utf8ToLogText(context.ReaderTextToUtf8(*parsed.Class)));
    }
    return options;
}

// Pairs each opened log's names with the function that reads its bytes, in the order the logs were
// given, which is also the order of their numbers in the report.
std::vector<LogInput> InputsOf(const std::vector<OpenedLog>& logs) {
    std::vector<LogInput> inputs;
    inputs.reserve(logs.size());
    std::transform(logs.begin(), logs.end(), std::back_inserter(inputs), [](const OpenedLog& log) {
        // Standard input is read as it comes, whatever it holds.
        return LogInput{LogName{log.Path, log.Utf8Name}, log.Path == StandardInputName
                                                             ? LogBytes(log.File, {})
                                                             : LogBytes(log.File, log.Path)};
    });
    return inputs;
}

}  // namespace

int RunQuizReport(std::span<const std::string> arguments, const ReportContext& context,
                  const WriteBytes& out, const WriteBytes& err) {
    const ReportArguments parsed = ParseReportArguments(arguments, context.DefaultLogPath);
    // A wrong command line wins over --help, and --help over --version. None of the three opens a
    // log.
    if (!parsed.Error.empty()) {
        err("quiz-report: " + parsed.Error + "\n" + std::string(Usage));
        return ReportUsageError;
    }
    if (parsed.Help) {
        // Help that could not be written counts as a failure, so a script can notice it.
        return out(Usage) ? ReportDone : ReportFailed;
    }
    if (parsed.Version) {
        return out("quiz-report " + std::string(QuizVersion) + "\n") ? ReportDone : ReportFailed;
    }
    // The logs come before the outputs: OpenWriters needs the opened files for its comparison, and
    // a log that cannot be opened ends the run before any output is created.
    std::optional<std::vector<OpenedLog>> logs = OpenLogs(parsed.LogPaths, context, err);
    if (!logs) {
        return ReportFailed;
    }
    const std::optional<Writers> writers = OpenWriters(parsed, *logs, context, out, err);
    if (!writers) {
        return ReportFailed;
    }
    StudentBook book;
    const ReportOutcome outcome =
        WriteReports(InputsOf(*logs), OptionsOf(parsed, context), *writers, book);
    // Lets go of the logs once reading is over and before the writers finish. The messages below
    // take their paths from outcome, which has its own strings.
    logs.reset();

    for (const std::string& path : outcome.UnreadLogs) {
        err("quiz-report: reading the visit log " + Quoted(path) +
            " failed; no HTML report or CSV file was written\n");
    }
    // A failed read makes the exit status a failure even if each writer finishes well.
    bool failed = outcome.ReadFailed;
    for (const std::unique_ptr<ReportWriter>& writer : *writers) {
        // Finish stands before the || so that it runs for each writer; with failed first, one
        // failure would leave the writers after it unfinished. Its first argument tells whether
        // the logs were read whole.
        failed = !writer->Finish(!outcome.ReadFailed, book, err) || failed;
    }
    return failed ? ReportFailed : ReportDone;
}
