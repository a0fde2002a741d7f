#include "report/cli/quiz_report.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>

#include "i18n/catalog.hpp"
#include "platform/report_io.hpp"
#include "quiz_version.hpp"
#include "report/cli/report_arguments.hpp"
#include "report/formats/csv_export.hpp"
#include "report/formats/report_writers.hpp"
#include "report/formats/student_csv.hpp"
#include "report/formats/workbook.hpp"
#include "report/formats/xlsx_export.hpp"
#include "report/reading/log_files.hpp"

namespace report::cli {

namespace {

constexpr std::string_view Usage = i18n::Later(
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
    "      --students FILE  also write one row per student and quiz (the counted\n"
    "                       attempt's mark and points) to a CSV file (UTF-8)\n"
    "      --xlsx FILE      also write the attempts, the students and the item\n"
    "                       analysis as the three sheets of one .xlsx workbook\n"
    "      --form FILE      the quiz's form (its HTML page, or a folder of them): its\n"
    "                       questions and options named by their words; repeatable\n"
    "      --quiz NAME      only the quiz of that name (the form's first field)\n"
    "      --class NAME     only that class (case and blanks around it aside)\n"
    "      --attempts RULE  which attempts of a student the statistics count:\n"
    "                       last (the default), best (the highest mark), first\n"
    "                       or all\n"
    "  -h, --help           this help\n"
    "      --version        the version\n"
    "Exit status: 0 the report was written; 1 a log could not be read or an\n"
    "output written; 2 the command line is wrong.\n");

// A message of the program in the reader's character set, each {} filled
// with a value already in that set (a path as typed, a system's reason).
std::string Say(const ReportContext& context, std::string_view message,
                std::initializer_list<std::string_view> values = {}) {
    std::string shown;
    reading::AppendReaderMessage(shown, i18n::Tr(message), context.Charset);
    return i18n::Fill(shown, values);
}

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
                                               const formats::WriteBytes& err) {
    const reading::ExpandedLogPaths expanded = reading::ExpandLogFolders(paths);
    if (!expanded.Problems.empty()) {
        const auto& [folder, problem] = expanded.Problems.front();
        err(Say(context, "quiz-report: cannot read the visit logs of {}: {}\n",
                {reading::Quoted(folder), problem}));
        return std::nullopt;
    }
    std::vector<OpenedLog> logs;
    for (const std::string& path : expanded.Paths) {
        if (path == StandardInputName) {
            logs.push_back({path, "standard input", platform::StandardInput()});
            continue;
        }
        const std::string_view problem = reading::CompressedLogProblem(path);
        platform::OpenedInput opened = problem.empty()
                                           ? platform::OpenForReading(path)
                                           : platform::OpenedInput{{}, std::string(problem)};
        if (!opened.File) {
            std::string message = Say(context, "quiz-report: cannot open the visit log {}: {}\n",
                                      {reading::Quoted(path), opened.Error});
            if (opened.AccessDenied) {
                message +=
                    Say(context,
                        "quiz-report: the log and its folder are kept from other users; ask for "
                        "read access to the log and search access to its folder, for instance "
                        "through the teachers' group of the log's folder\n");
            }
            err(message);
            return std::nullopt;
        }
        logs.push_back({path, context.ReaderTextToUtf8(path), std::move(*opened.File)});
    }
    return logs;
}

using Writers = std::vector<std::unique_ptr<formats::ReportWriter>>;

// The workbook's writer, its three sheets (xlsx_export.hpp), added to
// writers. The workbook is made in a file of its own first: beside its
// name, or in the scratch folder for a stream, where the attempts' rows
// wait too. False when a file cannot be made, problem then telling why
// when the system says.
bool AddWorkbookWriter(Writers& writers, const std::string& path, std::string& problem) {
    formats::OutputDraft xlsx = formats::CreateOutputDraft(path);
    problem = xlsx.Problem;
    if (!xlsx.File) {
        return false;
    }
    const std::string beside = xlsx.Stream ? platform::ScratchFolder() + "quiz-report.xlsx" : path;
    std::unique_ptr<formats::Draft> scratch = formats::CreateScratchDraft(beside);
    if (!scratch) {
        return false;
    }
    writers.push_back(std::make_unique<formats::XlsxWriter>(
        std::move(scratch), std::move(xlsx.File), path, beside,
        std::vector{formats::WorkbookSheet::Attempts, formats::WorkbookSheet::Students,
                    formats::WorkbookSheet::Items}));
    return true;
}

// The writers of the outputs asked for: the text always, the HTML report
// and the CSV file when named, each made in a temporary file beside its
// name and put in place only when whole (a run that fails half-way never
// leaves half a file, and a link at that name is replaced, never written
// through); the CSV rows wait in a scratch file beside it until every
// attempt is known (csv_export.hpp). Empty (the message written) when an
// output names one of the logs, by any path, or a file cannot be created.
std::optional<Writers> OpenWriters(const ReportArguments& parsed,
                                   const std::vector<OpenedLog>& logs, const ReportContext& context,
                                   const formats::WriteBytes& out, const formats::WriteBytes& err) {
    struct Named {
        const std::optional<std::string>* Path;
        std::string_view Kind;
    };
    const std::array<Named, 5> outputs{
        {{&parsed.HtmlPath, i18n::Later("the HTML report {}")},
         {&parsed.CsvPath, i18n::Later("the CSV file {}")},
         {&parsed.ItemsPath, i18n::Later("the item analysis CSV file {}")},
         {&parsed.StudentsPath, i18n::Later("the students CSV file {}")},
         {&parsed.XlsxPath, i18n::Later("the workbook {}")}}};
    for (const Named& output : outputs) {
        if (!*output.Path) {
            continue;
        }
        const auto same = std::find_if(logs.begin(), logs.end(), [&](const OpenedLog& log) {
            return platform::IsSameFile(log.File, **output.Path);
        });
        if (same != logs.end()) {
            err(Say(context,
                    "quiz-report: {} would overwrite the visit log {}: give it another name\n",
                    {Say(context, output.Kind, {reading::Quoted(**output.Path)}),
                     reading::Quoted(same->Path)}));
            return std::nullopt;
        }
    }
    const auto cannot_create = [&err, &context](const Named& output, const std::string& problem) {
        const std::string named = Say(context, output.Kind, {reading::Quoted(**output.Path)});
        err(problem.empty()
                ? Say(context, "quiz-report: cannot create {}\n", {named})
                : Say(context, "quiz-report: cannot create {}: {}\n", {named, problem}));
        return std::nullopt;
    };
    // The rows of both outputs wait in a scratch file beside it until they
    // can be written; a stream's folder (/dev) is no place for one.
    const auto scratch_for = [](const formats::OutputDraft& output, const std::string& path,
                                std::string_view stream_name) -> std::unique_ptr<formats::Draft> {
        if (!output.File) {
            return nullptr;
        }
        return formats::CreateScratchDraft(
            output.Stream ? platform::ScratchFolder() + std::string(stream_name) : path);
    };
    Writers writers;
    writers.push_back(std::make_unique<formats::TextWriter>(out, context.Charset));
    if (parsed.HtmlPath) {
        formats::OutputDraft html = formats::CreateOutputDraft(*parsed.HtmlPath);
        std::unique_ptr<formats::Draft> scratch =
            scratch_for(html, *parsed.HtmlPath, "quiz-report.html");
        if (!scratch) {
            return cannot_create(outputs[0], html.Problem);
        }
        auto writer = std::make_unique<formats::HtmlWriter>(std::move(scratch),
                                                            std::move(html.File), *parsed.HtmlPath);
        writer->AddStudentsSection();
        writers.push_back(std::move(writer));
    }
    if (parsed.CsvPath) {
        formats::OutputDraft csv = formats::CreateOutputDraft(*parsed.CsvPath);
        std::unique_ptr<formats::Draft> scratch =
            scratch_for(csv, *parsed.CsvPath, "quiz-report.csv");
        if (!scratch) {
            return cannot_create(outputs[1], csv.Problem);
        }
        writers.push_back(std::make_unique<formats::CsvWriter>(
            std::move(scratch), std::move(csv.File), *parsed.CsvPath));
    }
    if (parsed.ItemsPath) {
        formats::OutputDraft items = formats::CreateOutputDraft(*parsed.ItemsPath);
        if (!items.File) {
            return cannot_create(outputs[2], items.Problem);
        }
        writers.push_back(
            std::make_unique<formats::ItemsWriter>(std::move(items.File), *parsed.ItemsPath));
    }
    if (parsed.StudentsPath) {
        formats::OutputDraft students = formats::CreateOutputDraft(*parsed.StudentsPath);
        if (!students.File) {
            return cannot_create(outputs[3], students.Problem);
        }
        writers.push_back(std::make_unique<formats::StudentsCsvWriter>(std::move(students.File),
                                                                       *parsed.StudentsPath));
    }
    std::string problem;
    if (parsed.XlsxPath && !AddWorkbookWriter(writers, *parsed.XlsxPath, problem)) {
        return cannot_create(outputs[4], problem);
    }
    return writers;
}

engine::ReportOptions OptionsOf(const ReportArguments& parsed, const ReportContext& context) {
    engine::ReportOptions options;
    options.Rule = parsed.Rule;
    options.DecimalSeparator = context.DecimalSeparator;
    // Typed in the reader's character set, compared with what the log holds.
    if (parsed.Quiz) {
        options.Quiz = reading::Utf8ToLogText(context.ReaderTextToUtf8(*parsed.Quiz));
    }
    if (parsed.Class) {
        options.Class =
            model::FoldedName(reading::Utf8ToLogText(context.ReaderTextToUtf8(*parsed.Class)));
    }
    return options;
}

std::vector<engine::LogInput> InputsOf(const std::vector<OpenedLog>& logs) {
    std::vector<engine::LogInput> inputs;
    inputs.reserve(logs.size());
    std::transform(logs.begin(), logs.end(), std::back_inserter(inputs), [](const OpenedLog& log) {
        // Standard input is read as it comes, whatever it holds.
        return engine::LogInput{formats::LogName{log.Path, log.Utf8Name},
                                log.Path == StandardInputName
                                    ? reading::LogBytes(log.File, {})
                                    : reading::LogBytes(log.File, log.Path)};
    });
    return inputs;
}

}  // namespace

int RunQuizReport(std::span<const std::string> arguments, const ReportContext& context,
                  const formats::WriteBytes& out, const formats::WriteBytes& err) {
    const ReportArguments parsed = ParseReportArguments(arguments, context.DefaultLogPath);
    if (!parsed.Error.empty()) {
        err("quiz-report: " + Say(context, parsed.ErrorMessage, {parsed.ErrorValue}) + "\n" +
            Say(context, Usage));
        return ReportUsageError;
    }
    if (parsed.Help) {
        return out(Say(context, Usage)) ? ReportDone : ReportFailed;
    }
    if (parsed.Version) {
        return out("quiz-report " + std::string(QuizVersion) + "\n") ? ReportDone : ReportFailed;
    }
    // Like a compressed log, a workbook this build cannot write is refused
    // before anything is read.
    if (parsed.XlsxPath && !formats::WorkbookProblem().empty()) {
        err("quiz-report: --xlsx: " + std::string(formats::WorkbookProblem()) + "\n");
        return ReportFailed;
    }
    std::optional<std::vector<OpenedLog>> logs = OpenLogs(parsed.LogPaths, context, err);
    if (!logs) {
        return ReportFailed;
    }
    const std::optional<Writers> writers = OpenWriters(parsed, *logs, context, out, err);
    if (!writers) {
        return ReportFailed;
    }
    // A form that cannot serve is named with its reason; its quiz's
    // questions are then numbered, and the report goes on.
    const reading::QuizForms forms = reading::ReadQuizForms(parsed.FormPaths);
    for (const auto& [path, problem] : forms.Problems) {
        err(Say(context,
                "quiz-report: the form {} {}; left out (a quiz without a form has its questions "
                "numbered)\n",
                {reading::Quoted(path), problem}));
    }
    engine::ReportOptions options = OptionsOf(parsed, context);
    options.Forms = &forms;
    model::StudentBook book;
    const engine::ReportOutcome outcome =
        engine::WriteReports(InputsOf(*logs), options, *writers, book);
    logs.reset();

    for (const std::string& path : outcome.UnreadLogs) {
        err(Say(context,
                "quiz-report: reading the visit log {} failed; no HTML report, CSV file or "
                "workbook was written\n",
                {reading::Quoted(path)}));
    }
    bool failed = outcome.ReadFailed;
    for (const std::unique_ptr<formats::ReportWriter>& writer : *writers) {
        failed = !writer->Finish(!outcome.ReadFailed, book, err) || failed;
    }
    return failed ? ReportFailed : ReportDone;
}

}  // namespace report::cli
