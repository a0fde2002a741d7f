#include "results/results_page.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <utility>

#include "form/digit_value.hpp"
#include "form/field_table.hpp"
#include "form/split_query.hpp"
#include "form/url_encode.hpp"
#include "html/html_text.hpp"
#include "platform/report_io.hpp"
#include "report/engine/engine.hpp"
#include "report/formats/csv_export.hpp"
#include "report/formats/html_report.hpp"
#include "report/reading/log_files.hpp"
#include "report/reading/reader_text.hpp"

namespace results {

// A front end on the report's engine: its rooms are named as they are
// within it (reading::, model::, formats::, engine::).
using namespace report;

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The client is this machine. An IPv6 socket that takes IPv4 connections
// names 127.0.0.1 as ::ffff:127.0.0.1: the same client. The rest of
// 127.0.0.0/8 is not taken as this machine: nothing needs it, and a
// narrower rule is the safer one.
bool IsThisMachine(std::string_view address) {
    constexpr std::array<std::string_view, 3> Loopback{"127.0.0.1", "::1", "::ffff:127.0.0.1"};
    return std::any_of(Loopback.begin(), Loopback.end(), [address](std::string_view own) {
        return EqualsIgnoringCase(address, own);
    });
}

// Every answer, the page, the CSV file and the error pages alike, is
// neither kept by a cache nor framed, nor read as another type, and no
// address of it is sent on; the page loads nothing and runs nothing.
constexpr std::string_view CommonHeaders =
    "Cache-Control: no-store\n"
    "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'\n"
    "X-Content-Type-Options: nosniff\n"
    "Referrer-Policy: no-referrer\n"
    "X-Frame-Options: DENY\n";

constexpr const char* MalformedEscape =
    "The address holds a % that no two hexadecimal digits follow.";

constexpr std::string_view HtmlType = "text/html; charset=utf-8";

std::string HeaderBlock(std::string_view status, std::string_view type,
                        std::string_view extra = {}) {
    std::string block = "Status: " + std::string(status) + "\nContent-Type: " + std::string(type) +
                        "\n" + std::string(CommonHeaders);
    block += extra;
    block += '\n';
    return block;
}

// A short page of its own for a refusal or a wrong query: nothing from the
// logs is read before it.
std::string ShortPage(std::string_view status, std::string_view title, std::string_view message) {
    std::string page = HeaderBlock(status, HtmlType);
    page +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += title;
    page += "</title>\n</head>\n<body>\n<h1>";
    page += title;
    page += "</h1>\n<p>";
    page += message;
    page += "</p>\n</body>\n</html>\n";
    return page;
}

// What an answer is written through: the web server's end of standard
// output, never put anywhere else.
class SinkDraft final : public formats::Draft {
public:
    explicit SinkDraft(formats::WriteBytes sink) : Sink(std::move(sink)) {}
    bool Write(std::string_view bytes) override { return Sink(bytes); }
    bool PutInPlace() override { return true; }
    std::optional<reading::ReadLogBytes> ReadBack() override { return std::nullopt; }

private:
    formats::WriteBytes Sink;
};

struct OpenedLogs {
    std::vector<std::string> Paths;
    std::vector<platform::InputFile> Files;
    std::vector<std::pair<std::string, std::string>> Unopened;  // path, the system's reason
};

OpenedLogs OpenLogs(const std::vector<std::string>& paths) {
    OpenedLogs opened;
    reading::ExpandedLogPaths expanded = reading::ExpandLogFolders(paths);
    opened.Unopened = std::move(expanded.Problems);
    for (const std::string& path : expanded.Paths) {
        const std::string_view problem = reading::CompressedLogProblem(path);
        platform::OpenedInput input = problem.empty()
                                          ? platform::OpenForReading(path)
                                          : platform::OpenedInput{{}, std::string(problem)};
        if (input.File) {
            opened.Paths.push_back(path);
            opened.Files.push_back(std::move(*input.File));
        } else {
            opened.Unopened.emplace_back(path, input.Error);
        }
    }
    return opened;
}

std::string HtmlOfLogText(std::string_view text) {
    std::string html;
    AppendHtmlText(html, text);
    return html;
}

// What the option sends back: the log's very bytes, which the text shown
// is not (a tab shows as its picture, "&#65;" as "A").
std::string ValueOfLogText(std::string_view text) {
    std::string value;
    AppendHtmlAttributeValue(value, text);
    return value;
}

// A quiz or class the logs hold: what the filter compares (Key) and what
// the list shows and sends (Shown), both log texts.
struct ListedName {
    std::string_view Key;
    std::string_view Shown;
};

// A select list of the names, "every" first; the empty name (no quiz name,
// no class) is not offered, since the empty value stands for every one.
void AppendNameList(std::string& out, std::string_view id, std::string_view label,
                    std::string_view every, const std::vector<ListedName>& names,
                    const std::optional<std::string>& wanted) {
    out += "<div><label for=\"" + std::string(id) + "\">" + std::string(label) +
           "</label>\n<select id=\"" + std::string(id) + "\" name=\"" + std::string(id) + "\">\n";
    AppendHtmlOption(out, "", !wanted, every);
    bool listed = !wanted;
    for (const ListedName& name : names) {
        if (name.Key.empty()) {
            continue;
        }
        const bool selected = wanted == name.Key;
        listed = listed || selected;
        AppendHtmlOption(out, ValueOfLogText(name.Shown), selected, HtmlOfLogText(name.Shown));
    }
    if (!listed) {
        AppendHtmlOption(out, ValueOfLogText(*wanted), true, HtmlOfLogText(*wanted));
    }
    out += "</select></div>\n";
}

// The filter form: its lists hold what the logs hold (a value asked for
// that they do not hold is kept, selected, so that the form shows what the
// page is of), and the rule; then the download links, which keep the
// filter; then the logs that could not be opened.
void AppendFilter(std::string& out, const formats::ReportSummary& summary,
                  const ResultsQuery& query,
                  const std::vector<std::pair<std::string, std::string>>& unopened) {
    std::vector<ListedName> quizzes;
    std::vector<ListedName> classes;
    if (summary.Seen != nullptr) {
        std::transform(summary.Seen->Quizzes.begin(), summary.Seen->Quizzes.end(),
                       std::back_inserter(quizzes), [](const std::string& quiz) {
                           return ListedName{quiz, quiz};
                       });
        std::transform(summary.Seen->Classes.begin(), summary.Seen->Classes.end(),
                       std::back_inserter(classes), [](const auto& named) {
                           return ListedName{named.first, named.second};
                       });
    }
    out += "<form class=\"filter\" method=\"get\">\n";
    AppendNameList(out, "quiz", "Quiz", "every quiz", quizzes, query.Quiz);
    AppendNameList(out, "class", "Class", "every class", classes, query.Class);
    out +=
        "<div><label for=\"attempts\">Attempts counted</label>\n"
        "<select id=\"attempts\" name=\"attempts\">\n";
    for (const model::AttemptRule rule : model::AttemptRules) {
        AppendHtmlOption(out, model::AttemptRuleName(rule), rule == query.Rule,
                         model::AttemptRuleText(rule));
    }
    out += "</select></div>\n<button type=\"submit\">Show</button>\n</form>\n";

    std::string filter;
    if (query.Quiz) {
        filter += "&amp;quiz=";
        AppendUrlEncoded(filter, reading::LogBytesToUtf8(*query.Quiz));
    }
    if (query.Class) {
        filter += "&amp;class=";
        AppendUrlEncoded(filter, reading::LogBytesToUtf8(*query.Class));
    }
    filter += "&amp;attempts=";
    filter += model::AttemptRuleName(query.Rule);
    out += "<p class=\"downloads\">Download: <a href=\"?format=csv" + filter +
           "\" download>every attempt shown (CSV)</a>, <a href=\"?format=items" + filter +
           "\" download>the item analysis (CSV)</a></p>\n";

    for (const auto& [path, reason] : unopened) {
        out += "<p class=\"note\">The visit log <code>";
        AppendHtmlUtf8Text(out, path);
        out += "</code> could not be opened: ";
        AppendHtmlUtf8Text(out, reason);
        out += ". The page shows the other logs.</p>\n";
    }
}

}  // namespace

std::string DownloadDate(const platform::LocalTime& today) {
    const auto two_digits = [](int value) {
        return std::string{static_cast<char>('0' + value / 10 % 10),
                           static_cast<char>('0' + value % 10)};
    };
    return std::to_string(today.Year) + '-' + two_digits(today.Month) + '-' + two_digits(today.Day);
}

ResultsAccess CheckResultsAccess(const ResultsRequest& request) {
    // The connection first: over plain HTTP from elsewhere, nothing else is
    // looked at, and the refusal says how to come back.
    const bool secure = EqualsIgnoringCase(request.Https, "on") || request.Https == "1";
    if (!secure && !IsThisMachine(request.RemoteAddr)) {
        return ResultsAccess::PlainHttp;
    }
    if (request.RemoteUser.empty()) {
        return ResultsAccess::NoUser;
    }
    return ResultsAccess::Allowed;
}

namespace {

// Whether every % of the query is followed by two hexadecimal digits. The
// form decoder the quiz program shares also reads a % with one digit at the
// end of a value as that digit (quiz=%4 as byte 4); the page takes only
// whole escapes, so that an address cut short is refused, not guessed at.
bool EscapesAreWhole(std::string_view query) {
    for (std::size_t at = query.find('%'); at != std::string_view::npos;
         at = query.find('%', at + 1)) {
        if (at + 2 >= query.size() || DigitValue(query[at + 1], 16) < 0 ||
            DigitValue(query[at + 2], 16) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

ResultsQuery ParseResultsQuery(std::string_view query) {
    ResultsQuery parsed;
    if (!EscapesAreWhole(query)) {
        parsed.Error = MalformedEscape;
        return parsed;
    }
    FieldTable table;
    // Whole escapes only (above): the decoder has nothing left to refuse.
    const std::size_t count = DecodeQuery(table, query);
    for (std::size_t k = 0; k < count; ++k) {
        const std::string& name = table[k].Name;
        const std::string& value = table[k].Value;
        if (name == "quiz") {
            parsed.Quiz =
                value.empty() ? std::nullopt : std::optional(reading::Utf8ToLogText(value));
        } else if (name == "class") {
            parsed.Class = value.empty()
                               ? std::nullopt
                               : std::optional(model::FoldedName(reading::Utf8ToLogText(value)));
        } else if (name == "attempts") {
            const std::optional<model::AttemptRule> rule = model::AttemptRuleNamed(value);
            if (!rule) {
                parsed.Error = "attempts takes last, best, first or all.";
                return parsed;
            }
            parsed.Rule = *rule;
        } else if (name == "format") {
            if (value == "csv") {
                parsed.Format = ResultsFormat::AttemptsCsv;
            } else if (value == "items") {
                parsed.Format = ResultsFormat::ItemsCsv;
            } else if (value == "html") {
                parsed.Format = ResultsFormat::Page;
            } else {
                parsed.Error = "format takes html, csv or items.";
                return parsed;
            }
        }
    }
    return parsed;
}

std::vector<std::string> SplitLogList(std::string_view list, char separator) {
    std::vector<std::string> paths;
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(separator), list.size());
        if (end != 0) {
            paths.emplace_back(list.substr(0, end));
        }
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return paths;
}

void ServeResults(const ResultsRequest& request, const MakeScratch& scratch,
                  const formats::WriteBytes& out) {
    switch (CheckResultsAccess(request)) {
        case ResultsAccess::PlainHttp:
            out(ShortPage("403 Forbidden", "Use https",
                          "The results are shown only over an encrypted connection: open this "
                          "page with an address that begins with <code>https://</code>. If you "
                          "typed your password on this connection, change it."));
            return;
        case ResultsAccess::NoUser:
            out(ShortPage("403 Forbidden", "Sign-in needed",
                          "The web server did not ask who you are, so the results are not "
                          "shown. Its administrator must protect this address with a password "
                          "(see the deployment guide)."));
            return;
        case ResultsAccess::Allowed:
            break;
    }
    const ResultsQuery query = ParseResultsQuery(request.Query);
    if (!query.Error.empty()) {
        std::string message;
        AppendHtmlUtf8Text(message, query.Error);
        out(ShortPage("400 Bad Request", "Bad request", message));
        return;
    }

    std::vector<std::string> paths = SplitLogList(request.LogList, request.LogListSeparator);
    if (paths.empty()) {
        paths.push_back(request.DefaultLogPath);
    }
    OpenedLogs opened = OpenLogs(paths);
    std::vector<engine::LogInput> inputs;
    for (std::size_t k = 0; k < opened.Files.size(); ++k) {
        inputs.push_back({formats::LogName{opened.Paths[k], opened.Paths[k]},
                          reading::LogBytes(opened.Files[k], opened.Paths[k])});
    }

    engine::ReportOptions options;
    options.Rule = query.Rule;
    options.Quiz = query.Quiz;
    options.Class = query.Class;
    options.DecimalSeparator = request.DecimalSeparator;
    options.GatherNames = query.Format == ResultsFormat::Page;

    std::vector<std::unique_ptr<formats::ReportWriter>> writers;
    if (query.Format == ResultsFormat::AttemptsCsv) {
        out(HeaderBlock("200 OK", "text/csv; charset=utf-8",
                        "Content-Disposition: attachment; filename=\"quiz-attempts-" +
                            request.Today + ".csv\"\n"));
        writers.push_back(std::make_unique<formats::CsvWriter>(
            scratch("quiz-results.csv"), std::make_unique<SinkDraft>(out), ""));
    } else if (query.Format == ResultsFormat::ItemsCsv) {
        out(HeaderBlock("200 OK", "text/csv; charset=utf-8",
                        "Content-Disposition: attachment; filename=\"quiz-items-" + request.Today +
                            ".csv\"\n"));
        writers.push_back(
            std::make_unique<formats::ItemsWriter>(std::make_unique<SinkDraft>(out), ""));
    }
    // Only the page shows the forms' words; the CSV files keep numbers.
    reading::QuizForms forms;
    if (query.Format == ResultsFormat::Page) {
        forms = reading::ReadQuizForms(SplitLogList(request.FormList, request.LogListSeparator));
        options.Forms = &forms;
        out(HeaderBlock("200 OK", HtmlType));
        formats::HtmlAround around = [&query, &opened, &forms](
                                         std::string& page, const formats::ReportSummary& summary) {
            AppendFilter(page, summary, query, opened.Unopened);
            for (const auto& [path, reason] : forms.Problems) {
                page += "<p class=\"note\">The form <code>";
                AppendHtmlUtf8Text(page, path);
                page += "</code> ";
                AppendHtmlUtf8Text(page, reason);
                page +=
                    "; it is left out (a quiz without a form has its questions "
                    "numbered).</p>\n";
            }
        };
        writers.push_back(std::make_unique<formats::HtmlWriter>(
            scratch("quiz-results.html"), std::make_unique<SinkDraft>(out), "", around));
    }
    model::StudentBook book;
    engine::WriteReports(inputs, options, writers, book);
    // The answer has begun: what could be read is all there is to send. A
    // log that stopped part-way is named on the page by the summary.
    const formats::WriteBytes no_message = [](std::string_view) { return true; };
    for (const std::unique_ptr<formats::ReportWriter>& writer : writers) {
        writer->Finish(true, book, no_message);
    }
}

}  // namespace results
