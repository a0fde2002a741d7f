#include "report/quiz_report.hpp"

#include <string>
#include <utility>

#include "platform/platform.hpp"
#include "report/html_report.hpp"
#include "report/log_reader.hpp"
#include "report/submission.hpp"
#include "report/text_report.hpp"
#include "report/totals.hpp"

namespace {

constexpr std::string_view Usage =
    "usage: quiz-report [LOG] [-o REPORT.html]\n"
    "Lists every submission of the visit log LOG with its mark, then the summary:\n"
    "the marks and, for each question, how many gave each answer.\n"
    "  LOG              the visit log (by default the one the quiz program writes)\n"
    "  -o REPORT.html   also write the report as one HTML page\n";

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

std::string Quoted(std::string_view path) {
    std::string quoted(1, '"');
    quoted += path;
    quoted += '"';
    return quoted;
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
    Output Text;
    std::optional<Output> Html;
};

void ReportSkippedLine(Outputs& outputs, ReportTotals& totals, std::size_t line_number,
                       std::string_view reason) {
    CountSkippedLine(totals, line_number);
    AppendTextSkippedLine(outputs.Text.Pending, line_number, reason);
    if (outputs.Html) {
        AppendHtmlSkippedLine(outputs.Html->Pending, line_number, reason);
    }
}

// table is the caller's, used for every visit so that its strings keep their
// storage from line to line.
void ReportVisit(Outputs& outputs, ReportTotals& totals, FieldTable& table, std::size_t line_number,
                 const std::vector<std::string>& fields, char DecimalSeparator) {
    LoadFieldTable(std::span(fields).subspan(VisitLeadFields), table);
    const Assessment assessment = AssessSubmission(table);
    CountSubmission(totals, assessment);

    VisitRow row;
    row.LineNumber = line_number;
    row.DateText = fields[0];
    row.Address = fields[1];
    row.LastName = table[LastNameIndex].Value;
    row.FirstName = table[FirstNameIndex].Value;
    row.FurtherField = table[FurtherFieldIndex].Value;
    row.Graded = assessment.Graded;
    if (assessment.Graded) {
        row.Mark = MarkText(assessment.Result.MarkValue, DecimalSeparator);
    } else {
        row.NoMarkReason = assessment.NoMarkReason;
    }
    AppendTextVisit(outputs.Text.Pending, row);
    if (outputs.Html) {
        AppendHtmlVisit(outputs.Html->Pending, row);
    }
}

// Closes the HTML report written to its temporary file and renames it into
// place when whole and the log was read to its end; otherwise removes it,
// so that an earlier report stays as it was. False when it could not be
// written.
bool PutHtmlInPlace(const platform::TemporaryFile& file, const std::string& path,
                    const ReportOutcome& outcome, const WriteBytes& err) {
    const bool closed = platform::Close(file.File);
    const bool written = closed && !outcome.HtmlFailed &&
                         (outcome.ReadFailed || platform::MoveIntoPlace(file.Path, path));
    if (!written || outcome.ReadFailed) {
        platform::RemoveFile(file.Path);
    }
    if (!written) {
        err("quiz-report: writing the HTML report " + Quoted(path) + " failed\n");
    } else if (outcome.ReadFailed) {
        err("quiz-report: the HTML report " + Quoted(path) +
            " was not written, since the visit log could not be read to its end\n");
    }
    return written;
}

}  // namespace

ReportArguments ParseReportArguments(std::span<const std::string> arguments,
                                     std::string_view default_log_path) {
    ReportArguments parsed;
    std::optional<std::string> log_path;
    bool options_ended = false;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (!options_ended && (argument == "-h" || argument == "--help")) {
            parsed.Help = true;
        } else if (!options_ended && argument == "-o") {
            if (k + 1 == arguments.size()) {
                parsed.Error = "-o needs the name of the HTML file to write";
                return parsed;
            }
            parsed.HtmlPath = arguments[++k];
        } else if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            parsed.Error = "unknown option " + argument;
            return parsed;
        } else if (log_path) {
            parsed.Error = "only one visit log at a time";
            return parsed;
        } else {
            log_path = argument;
        }
    }
    parsed.LogPath = log_path ? *log_path : std::string(default_log_path);
    return parsed;
}

ReportOutcome WriteReports(const ReadLogBytes& read, std::string_view log_name,
                           char DecimalSeparator, const WriteBytes& text, const WriteBytes* html) {
    Outputs outputs{Output{text, {}, false}, std::nullopt};
    if (html != nullptr) {
        outputs.Html = Output{*html, {}, false};
    }
    AppendTextHead(outputs.Text.Pending, log_name);
    if (outputs.Html) {
        AppendHtmlHead(outputs.Html->Pending, log_name);
    }
    LogReader reader;
    reader.Read = read;
    ReportTotals totals;
    FieldTable table;
    LogLine line;
    std::size_t last_line = 0;
    while (NextLogLine(reader, line)) {
        last_line = line.LastLineNumber;
        if (line.Problem != CsvProblem::None) {
            ReportSkippedLine(outputs, totals, line.LineNumber, SkippedReason(line));
        } else if (const std::string_view problem = VisitLineProblem(reader.Fields.size());
                   !problem.empty()) {
            ReportSkippedLine(outputs, totals, line.LineNumber, problem);
        } else {
            ReportVisit(outputs, totals, table, line.LineNumber, reader.Fields, DecimalSeparator);
        }
        FlushWhenFull(outputs.Text);
        if (outputs.Html) {
            FlushWhenFull(*outputs.Html);
        }
    }

    std::string note;
    if (reader.ReadFailed) {
        note = "The visit log could not be read to its end: this report stops after line " +
               std::to_string(last_line) + ".";
    }
    AppendTextSummary(outputs.Text.Pending, totals, DecimalSeparator, note);
    Flush(outputs.Text);
    if (outputs.Html) {
        AppendHtmlSummary(outputs.Html->Pending, totals, DecimalSeparator, note);
        Flush(*outputs.Html);
    }
    return ReportOutcome{reader.ReadFailed, outputs.Text.Failed,
                         outputs.Html && outputs.Html->Failed};
}

int RunQuizReport(std::span<const std::string> arguments, std::string_view default_log_path,
                  char DecimalSeparator, const WriteBytes& out, const WriteBytes& err) {
    const ReportArguments parsed = ParseReportArguments(arguments, default_log_path);
    if (!parsed.Error.empty()) {
        err("quiz-report: " + parsed.Error + "\n" + std::string(Usage));
        return ReportUsageError;
    }
    if (parsed.Help) {
        return out(Usage) ? ReportDone : ReportFailed;
    }

    const std::optional<platform::InputFile> log = platform::OpenForReading(parsed.LogPath);
    if (!log) {
        err("quiz-report: cannot open the visit log " + Quoted(parsed.LogPath) +
            ": it does not exist or cannot be read\n");
        return ReportFailed;
    }
    // The report is written beside its final name and put in place only
    // when whole: a run that fails half-way never leaves half a page, and a
    // link at that name is replaced, never written through. Naming the log
    // itself (by any path) would still replace the log with its own
    // report, so that is refused before anything is written.
    std::optional<platform::TemporaryFile> html_file;
    if (parsed.HtmlPath) {
        if (platform::IsSameFile(*log, *parsed.HtmlPath)) {
            platform::Close(*log);
            err("quiz-report: the HTML report " + Quoted(*parsed.HtmlPath) +
                " would overwrite the visit log " + Quoted(parsed.LogPath) +
                ": give the report another name\n");
            return ReportFailed;
        }
        html_file = platform::CreateTemporaryBeside(*parsed.HtmlPath);
        if (!html_file) {
            platform::Close(*log);
            err("quiz-report: cannot create the HTML report " + Quoted(*parsed.HtmlPath) + "\n");
            return ReportFailed;
        }
    }

    const platform::InputFile input = *log;
    const ReadLogBytes read = [input](char* buffer, std::size_t size) {
        return platform::ReadSome(input, buffer, size);
    };
    std::optional<WriteBytes> html_writer;
    if (html_file) {
        const platform::OutputFile file = html_file->File;
        html_writer = [file](std::string_view bytes) { return platform::WriteToFile(file, bytes); };
    }
    const ReportOutcome outcome = WriteReports(read, parsed.LogPath, DecimalSeparator, out,
                                               html_writer ? &*html_writer : nullptr);
    platform::Close(*log);

    if (outcome.ReadFailed) {
        err("quiz-report: reading the visit log " + Quoted(parsed.LogPath) + " failed\n");
    }
    const bool html_failed =
        html_file && !PutHtmlInPlace(*html_file, *parsed.HtmlPath, outcome, err);
    if (outcome.TextFailed) {
        err("quiz-report: writing the report to standard output failed\n");
    }
    return outcome.ReadFailed || html_failed || outcome.TextFailed ? ReportFailed : ReportDone;
}
