/*
 * Drives one run over the logs. WriteReports gives every writer the head, has ReportLog read each
 * log in turn, and ends with the summary. ReportLog sends each record either to ReportSkippedLine
 * or to ReportVisit, which filters it, assesses it, records it in the student book and hands the
 * row to the writers. All of them share one Run, which carries the counts, the names seen and a
 * reused assessment. The order matters: a row's attempt number comes from the book, and the
 * summary needs the book complete.
 */
#include "report/engine/engine.hpp"

#include "i18n/catalog.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "form/field_table.hpp"
#include "form/visit_line.hpp"
#include "report/formats/csv_export.hpp"
#include "report/model/submission.hpp"
#include "report/model/totals.hpp"
#include "report/reading/reader_text.hpp"

namespace report::engine {

namespace {

// Why a record that reads as CSV is still no visit line; empty when it is.
std::string_view VisitLineProblem(std::size_t field_count) {
    // Both bounds are inclusive: a record with the lead fields and no form values still passes,
    // and so does one that fills the whole field table.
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
std::string SkippedReason(const reading::LogLine& line) {
    std::string reason;
    if (line.LastLineNumber > line.LineNumber) {
        reason = i18n::Fill(i18n::Tr("lines {} to {}, "),
                            {std::to_string(line.LineNumber), std::to_string(line.LastLineNumber)});
        if (line.Problem == reading::CsvProblem::EmptyLine) {
            return reason + std::string(i18n::Tr("empty lines"));
        }
    }
    reason += reading::DescribeCsvProblem(line.Problem);
    return reason;
}

// The state of a run over the logs.
struct Run {
    const ReportOptions& Options;
    std::span<const std::unique_ptr<formats::ReportWriter>> Writers;
    model::StudentBook& Book;
    model::ReportTotals Skipped;
    model::Assessment Assessed;  // used for every visit, so its strings keep their storage
    formats::SeenNames Seen;
};

void GatherNames(formats::SeenNames& seen, std::span<const std::string_view> values) {
    const std::string_view quiz = model::FormValue(values, QuizNameIndex);
    if (!seen.Quizzes.contains(quiz)) {
        seen.Quizzes.emplace(quiz);
    }
    const std::string_view further = model::FormValue(values, FurtherFieldIndex);
    // Classes are keyed by their folded name, so spellings that fold alike share one entry, which
    // keeps the spelling met first.
    std::string folded = model::FoldedName(further);
    if (!seen.Classes.contains(folded)) {
        seen.Classes.emplace(std::move(folded), further);
    }
}

void ReportSkippedLine(Run& run, std::size_t log_number, std::size_t line_number,
                       std::string_view reason) {
    // Skipped lines never pass through IsWanted, so they are counted even when a quiz or class was
    // asked for.
    model::CountSkippedLine(run.Skipped, line_number, log_number);
    for (const std::unique_ptr<formats::ReportWriter>& writer : run.Writers) {
        writer->Skipped(log_number, line_number, reason);
    }
}

bool IsWanted(const ReportOptions& options, std::span<const std::string_view> values) {
    // The quiz has to match exactly as logged. The class is folded on the log's side only, so
    // options.Class must arrive already folded or it may match nothing. An option that is not set
    // lets every visit through.
    if (options.Quiz && model::FormValue(values, QuizNameIndex) != *options.Quiz) {
        return false;
    }
    return !options.Class ||
           model::FoldedName(model::FormValue(values, FurtherFieldIndex)) == *options.Class;
}

void ReportVisit(Run& run, const LogInput& log, std::size_t log_number, std::size_t line_number,
                 std::span<const std::string_view> fields) {
    const std::span<const std::string_view> values = model::FormValuesOf(fields);
    // Has to come before the filter, since the names of visits filtered out are wanted too.
    if (run.Options.GatherNames) {
        GatherNames(run.Seen, values);
    }
    if (!IsWanted(run.Options, values)) {
        return;
    }
    model::AssessSubmission(values, run.Assessed);
    const model::Assessment& assessment = run.Assessed;
    const std::string_view quiz = model::FormValue(values, QuizNameIndex);
    const std::string_view last_name = model::FormValue(values, LastNameIndex);
    const std::string_view first_name = model::FormValue(values, FirstNameIndex);
    const std::string_view further = model::FormValue(values, FurtherFieldIndex);
    // Recording comes before the row is filled, because row.Attempt is read from the student's
    // count with this visit included. Visits filtered out above never reach the book and so take
    // no attempt number.
    const model::StudentRecord& student =
        model::RecordAttempt(run.Book, quiz, last_name, first_name, further, assessment);

    formats::VisitRow row;
    row.LogNumber = log_number;
    row.LineNumber = line_number;
    row.DateText = fields[VisitDateIndex];
    row.Address = fields[VisitAddressIndex];
    row.Quiz = quiz;
    row.LastName = last_name;
    row.FirstName = first_name;
    row.FurtherField = further;
    row.Attempt = student.Attempts;
    row.Graded = assessment.Graded;
    if (assessment.Graded) {
        row.Mark = MarkText(assessment.Result.MarkValue, run.Options.DecimalSeparator);
    } else {
        row.NoMarkReason = assessment.NoMarkReason;
    }
    // csv points at the local row and at run.Assessed, which the next visit overwrites. A writer
    // must copy whatever it needs after Visit returns. Mark and HalfPoints are set only for a
    // graded visit, while the assessment itself is passed either way.
    formats::CsvRow csv;
    csv.LogName = log.Name.Utf8;
    csv.Visit = &row;
    if (assessment.Graded) {
        csv.Mark = assessment.Result.MarkValue;
        csv.HalfPoints = &assessment.HalfPoints;
    }
    csv.Values = values;
    csv.Assessed = &assessment;
    csv.Shown = model::IsLatestShown(student);
    for (const std::unique_ptr<formats::ReportWriter>& writer : run.Writers) {
        writer->Visit(row, csv, student.Id);
    }
}

// Reads one log to its end; false when it could not be. last_line is the
// last line read.
bool ReportLog(Run& run, const LogInput& log, std::size_t log_number, std::size_t& last_line) {
    reading::LogReader reader;
    reader.Read = log.Read;
    reading::LogLine line;
    while (reading::NextLogLine(reader, line)) {
        // Set before the record is judged, so that it covers skipped stretches as well; it takes
        // the last line of a record that spans several.
        last_line = line.LastLineNumber;
        if (line.Problem != reading::CsvProblem::None) {
            ReportSkippedLine(run, log_number, line.LineNumber, SkippedReason(line));
        } else if (const std::string_view problem = VisitLineProblem(reader.Fields.Values.size());
                   !problem.empty()) {
            ReportSkippedLine(run, log_number, line.LineNumber, problem);
        } else {
            ReportVisit(run, log, log_number, line.LineNumber, reader.Fields.Values);
        }
        // Runs after each record, skipped or not, so a writer can pass on its output during a long
        // log instead of holding it to the end.
        for (const std::unique_ptr<formats::ReportWriter>& writer : run.Writers) {
            writer->FlushWhenFull();
        }
    }
    // NextLogLine ends the loop at the end of the log and on a read error alike; ReadFailed tells
    // the two apart.
    return !reader.ReadFailed;
}

}  // namespace

ReportOutcome WriteReports(std::span<const LogInput> logs, const ReportOptions& options,
                           std::span<const std::unique_ptr<formats::ReportWriter>> writers,
                           model::StudentBook& book) {
    book.Rule = options.Rule;
    // The initializers follow the order of Run's members: the last three are the empty Skipped,
    // Assessed and Seen.
    Run run{options, writers, book, {}, {}, {}};
    std::vector<formats::LogName> names;
    names.reserve(logs.size());
    std::transform(logs.begin(), logs.end(), std::back_inserter(names),
                   [](const LogInput& log) { return log.Name; });
    for (const std::unique_ptr<formats::ReportWriter>& writer : writers) {
        writer->Head(names);
    }

    ReportOutcome outcome;
    std::string note;
    const bool several = logs.size() > 1;
    for (std::size_t k = 0; k < logs.size(); ++k) {
        std::size_t last_line = 0;
        // Three logs are numbered 1, 2 and 3, but a single log gets 0. A log that fails does not
        // stop the run: what was read of it stays in the reports, and the next log is still read.
        if (!ReportLog(run, logs[k], several ? k + 1 : 0, last_line)) {
            outcome.ReadFailed = true;
            outcome.UnreadLogs.emplace_back(logs[k].Name.AsGiven);
            note += note.empty() ? "" : " ";
            note += "The visit log " + reading::Quoted(logs[k].Name.AsGiven) +
                    " could not be read to its end: this report stops there after line " +
                    std::to_string(last_line) + ".";
        }
    }
    // Which attempt is chosen may depend on a later log, so this waits until all are read. It runs
    // for every rule but All, and before the summary, which is given the book.
    if (book.Rule != model::AttemptRule::All) {
        model::CountChosenAttempts(book);
    }

    // The summary refers to locals of this function, such as run.Skipped and run.Seen, so writers
    // may use it only during the call.
    formats::ReportSummary summary;
    summary.Logs = names;
    summary.Book = &book;
    summary.Skipped = &run.Skipped;
    summary.Note = note;
    summary.DecimalSeparator = options.DecimalSeparator;
    summary.Filtered = options.Quiz.has_value() || options.Class.has_value();
    summary.Forms = options.Forms;
    if (options.GatherNames) {
        summary.Seen = &run.Seen;
    }
    for (const std::unique_ptr<formats::ReportWriter>& writer : writers) {
        writer->Summary(summary);
    }
    return outcome;
}

}  // namespace report::engine
