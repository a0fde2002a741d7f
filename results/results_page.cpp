#include "results/results_page.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <numeric>
#include <utility>

#include "form/digit_value.hpp"
#include "form/field_table.hpp"
#include "form/split_query.hpp"
#include "form/url_encode.hpp"
#include "html/html_text.hpp"
#include "i18n/catalog.hpp"
#include "i18n/language.hpp"
#include "platform/report_io.hpp"
#include "report/engine/engine.hpp"
#include "report/formats/csv_export.hpp"
#include "report/formats/html_report.hpp"
#include "report/formats/student_csv.hpp"
#include "report/formats/workbook.hpp"
#include "report/formats/xlsx_export.hpp"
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

constexpr std::string_view MalformedEscape =
    i18n::Later("The address holds a % that no two hexadecimal digits follow.");

constexpr std::string_view HtmlType = "text/html; charset=utf-8";

std::string HeaderBlock(std::string_view status, std::string_view type,
                        std::string_view extra = {}) {
    std::string block = "Status: " + std::string(status) + "\nContent-Type: " + std::string(type) +
                        "\n" + std::string(CommonHeaders);
    block += extra;
    block += '\n';
    return block;
}

// The links to the page in each other language whose catalog is there,
// each named in its own words; nothing when there is none (a build or a
// server without catalogs: the page as it always was).
void AppendLanguageLinks(std::string& out, std::string_view query, const std::string& folder) {
    std::string links;
    for (const std::string_view language : i18n::OfferedLanguages()) {
        const std::optional<std::string> name = language == i18n::LanguageInForce()
                                                    ? std::nullopt
                                                    : i18n::LanguageName(language, folder);
        if (!name) {
            continue;
        }
        links += links.empty() ? "" : " &middot; ";
        const std::string code(language);
        links += "<a href=\"";
        links += SwitchLink(query, language);
        links += "\" lang=\"" + code;
        links += "\" hreflang=\"" + code;
        links += "\">";
        AppendHtmlUtf8Text(links, *name);
        links += "</a>";
    }
    if (!links.empty()) {
        out += "<p class=\"languages\">" + links + "</p>\n";
    }
}

// A short page of its own for a refusal or a wrong query: nothing from the
// logs is read before it.
std::string ShortPage(const ResultsRequest& request, std::string_view status,
                      std::string_view title, std::string_view message) {
    std::string page = HeaderBlock(status, HtmlType);
    page += "<!DOCTYPE html>\n<html lang=\"";
    page += i18n::LanguageInForce();
    page +=
        "\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += title;
    page += "</title>\n</head>\n<body>\n";
    AppendLanguageLinks(page, request.Query, request.CatalogFolder);
    page += "<h1>";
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

// A workbook's answer: its header block sent with its first bytes, once
// the workbook is whole, so that one that cannot be made is answered with
// an error instead; started tells whether anything was sent.
class HeadedDraft final : public formats::Draft {
public:
    HeadedDraft(formats::WriteBytes sink, std::string headers, bool& started)
        : Sink(std::move(sink)), Headers(std::move(headers)), Started(started) {}
    bool Write(std::string_view bytes) override {
        if (!Started) {
            Started = true;
            if (!Sink(Headers)) {
                return false;
            }
        }
        return Sink(bytes);
    }
    bool PutInPlace() override { return Started; }
    std::optional<reading::ReadLogBytes> ReadBack() override { return std::nullopt; }

private:
    formats::WriteBytes Sink;
    std::string Headers;
    bool& Started;
};

constexpr std::string_view CsvType = "text/csv; charset=utf-8";
constexpr std::string_view XlsxType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// A download's header block; its file name is the program's own, never
// taken from the query.
std::string DownloadHeaders(std::string_view type, std::string_view name, std::string_view today,
                            std::string_view extension) {
    return HeaderBlock("200 OK", type,
                       "Content-Disposition: attachment; filename=\"" + std::string(name) +
                           std::string(today) + std::string(extension) + "\"\n");
}

struct WorkbookDownload {
    formats::WorkbookSheet Sheet;
    // cppcheck-suppress unusedStructMember ; read through the optional WorkbookOf returns
    std::string_view FileName;  // before the date
};

std::optional<WorkbookDownload> WorkbookOf(ResultsFormat format) {
    switch (format) {
        case ResultsFormat::AttemptsXlsx:
            return WorkbookDownload{formats::WorkbookSheet::Attempts, "quiz-attempts-"};
        case ResultsFormat::ItemsXlsx:
            return WorkbookDownload{formats::WorkbookSheet::Items, "quiz-items-"};
        case ResultsFormat::StudentsXlsx:
            return WorkbookDownload{formats::WorkbookSheet::Students, "quiz-students-"};
        default:
            return std::nullopt;
    }
}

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

// The filter's parameters as a link sends them back: "&amp;quiz=geo&amp;attempts=last".
std::string FilterParameters(const ResultsQuery& query) {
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
    if (!query.Language.empty()) {
        filter += "&amp;lang=";
        filter += query.Language;
    }
    return filter;
}

// The students view's filters, as its links keep them.
std::string NarrowParameters(const ResultsQuery& query) {
    std::string narrow;
    if (query.Students.BelowTenths) {
        narrow += "&amp;below=";
        AppendUrlEncoded(narrow, query.BelowText);
    }
    if (!query.SearchText.empty()) {
        narrow += "&amp;student=";
        AppendUrlEncoded(narrow, query.SearchText);
    }
    return narrow;
}

// The students view's order, as its pager keeps it.
std::string SortParameters(const ResultsQuery& query) {
    return "&amp;sort=" + std::string(formats::StudentSortName(query.Students.Sort)) +
           (query.Students.Descending ? "&amp;order=desc" : "&amp;order=asc");
}

// The filter form: its lists hold what the logs hold (a value asked for
// that they do not hold is kept, selected, so that the form shows what the
// page is of), and the rule; then the download links, which keep the
// filter; then the logs that could not be opened.
void AppendFilter(std::string& out, const formats::ReportSummary& summary,
                  const ResultsRequest& request, const ResultsQuery& query,
                  const std::vector<std::pair<std::string, std::string>>& unopened) {
    AppendLanguageLinks(out, request.Query, request.CatalogFolder);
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
    AppendNameList(out, "quiz", i18n::Tr("Quiz"), i18n::Tr("every quiz"), quizzes, query.Quiz);
    AppendNameList(out, "class", i18n::Tr("Class"), i18n::Tr("every class"), classes, query.Class);
    out += i18n::Tr(
        "<div><label for=\"attempts\">Attempts counted</label>\n"
        "<select id=\"attempts\" name=\"attempts\">\n");
    for (const model::AttemptRule rule : model::AttemptRules) {
        AppendHtmlOption(out, model::AttemptRuleName(rule), rule == query.Rule,
                         model::AttemptRuleText(rule));
    }
    out += i18n::Tr(
        "</select></div>\n<div><label for=\"view\">List</label>\n"
        "<select id=\"view\" name=\"view\">\n");
    AppendHtmlOption(out, "students", !query.Attempts, i18n::Tr("one row per student"));
    AppendHtmlOption(out, "attempts", query.Attempts, i18n::Tr("every attempt"));
    out += i18n::Tr(
        "</select></div>\n<div><label for=\"below\">Marks below</label>\n"
        "<input id=\"below\" name=\"below\" inputmode=\"decimal\" size=\"4\" value=\"");
    AppendHtmlUtf8Text(out, query.BelowText);
    out += i18n::Tr(
        "\"></div>\n<div><label for=\"student\">Name</label>\n"
        "<input id=\"student\" name=\"student\" type=\"search\" size=\"12\" value=\"");
    AppendHtmlUtf8Text(out, query.SearchText);
    out += "\"></div>\n";
    if (query.Students.Sort != formats::StudentSort::Name || query.Students.Descending) {
        out += "<input type=\"hidden\" name=\"sort\" value=\"";
        out += formats::StudentSortName(query.Students.Sort);
        out += "\"><input type=\"hidden\" name=\"order\" value=\"";
        out += query.Students.Descending ? "desc" : "asc";
        out += "\">\n";
    }
    if (!query.Language.empty()) {
        out += "<input type=\"hidden\" name=\"lang\" value=\"";
        out += query.Language;
        out += "\">\n";
    }
    out += i18n::Tr("<button type=\"submit\">Show</button>\n");
    out += "</form>\n";

    const std::string filter = FilterParameters(query);
    // The downloads, each in CSV and, where the build writes workbooks, .xlsx.
    const bool workbooks = formats::WorkbookProblem().empty();
    const auto download = [&filter, workbooks](std::string_view csv, std::string_view xlsx) {
        std::string links =
            "<a href=\"?format=" + std::string(csv) + filter + "\" download>CSV</a>";
        if (workbooks) {
            links += ", <a href=\"?format=" + std::string(xlsx) + filter + "\" download>.xlsx</a>";
        }
        return links;
    };
    out += i18n::Fill(i18n::Tr("<p class=\"downloads\">Download: every attempt shown ({}), the "
                               "item analysis ({}), the students ({})</p>\n"),
                      {download("csv", "xlsx"), download("items", "items-xlsx"),
                       download("students", "students-xlsx")});

    for (const auto& [path, reason] : unopened) {
        std::string path_html;
        AppendHtmlUtf8Text(path_html, path);
        std::string reason_html;
        AppendHtmlUtf8Text(reason_html, reason);
        out += i18n::Fill(i18n::Tr("<p class=\"note\">The visit log <code>{}</code> could not be "
                                   "opened: {}. The page shows the other logs.</p>\n"),
                          {path_html, reason_html});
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

// A mark to filter below: a whole number or one with a decimal place
// ("9.5", "9,5"), in tenths; none for anything else (a sign, a letter).
std::optional<int> MarkTenths(std::string_view text) {
    constexpr std::size_t MostDigits = 4;
    const std::size_t point = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, point);
    const std::string_view tenth =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return DigitValue(c, 10) >= 0; });
    };
    if (whole.empty() || whole.size() > MostDigits || !digits(whole) ||
        (point != std::string_view::npos && (tenth.size() != 1 || !digits(tenth)))) {
        return std::nullopt;
    }
    const int tenths = std::accumulate(whole.begin(), whole.end(), 0, [](int sum, char c) {
        return sum * 10 + DigitValue(c, 10);
    });
    return tenths * 10 + (tenth.empty() ? 0 : DigitValue(tenth[0], 10));
}

// A page's number: digits alone, from 1, at most seven of them, so that no
// count of rows made from it overflows.
std::optional<std::size_t> PageNumber(std::string_view text) {
    constexpr std::size_t MostDigits = 7;
    if (text.empty() || text.size() > MostDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return DigitValue(c, 10) >= 0; })) {
        return std::nullopt;
    }
    const std::size_t number =
        std::accumulate(text.begin(), text.end(), std::size_t{0}, [](std::size_t sum, char c) {
            return sum * 10 + static_cast<std::size_t>(DigitValue(c, 10));
        });
    return number == 0 ? std::nullopt : std::optional(number);
}

// The parameters of the page's lists (page, view, and the students view's
// order and filters): true when name is one of them, parsed.Error then
// telling a wrong value.
bool ReadStudentsParameter(ResultsQuery& parsed, std::string_view name, const std::string& value);

bool ReadListParameter(ResultsQuery& parsed, std::string_view name, const std::string& value) {
    if (name == "page") {
        const std::optional<std::size_t> number = PageNumber(value);
        parsed.Page = number.value_or(1);
        parsed.Error = number ? "" : std::string(i18n::Tr("page takes a whole number from 1."));
    } else if (name == "view") {
        parsed.Attempts = value == "attempts";
        parsed.Error = value == "students" || value == "attempts"
                           ? ""
                           : std::string(i18n::Tr("view takes students or attempts."));
    } else {
        return ReadStudentsParameter(parsed, name, value);
    }
    return true;
}

// The students view's order and filters, as ReadListParameter.
bool ReadStudentsParameter(ResultsQuery& parsed, std::string_view name, const std::string& value) {
    if (name == "sort") {
        const std::optional<formats::StudentSort> sort = formats::StudentSortNamed(value);
        parsed.Students.Sort = sort.value_or(formats::StudentSort::Name);
        parsed.Error = sort ? "" : std::string(i18n::Tr("sort takes name, class, mark or date."));
    } else if (name == "order") {
        parsed.Students.Descending = value == "desc";
        parsed.Error = value == "asc" || value == "desc"
                           ? ""
                           : std::string(i18n::Tr("order takes asc or desc."));
    } else if (name == "below") {
        // Empty, as the form sends an empty field: every mark.
        parsed.Students.BelowTenths = value.empty() ? std::nullopt : MarkTenths(value);
        parsed.BelowText = parsed.Students.BelowTenths ? value : "";
        parsed.Error = value.empty() || parsed.Students.BelowTenths
                           ? ""
                           : std::string(i18n::Tr(
                                 "below takes a mark: a whole number, or one with a decimal."));
    } else if (name == "student") {
        // A key the page made is a student's own view; any other text is a
        // name to search for.
        parsed.Students.Key = formats::StudentKeyOfText(value);
        parsed.SearchText = parsed.Students.Key ? "" : value;
        parsed.Students.Search = formats::SearchFolded(reading::Utf8ToLogText(parsed.SearchText));
    } else {
        return false;
    }
    return true;
}

std::optional<ResultsFormat> FormatNamed(std::string_view name) {
    constexpr std::array<std::pair<std::string_view, ResultsFormat>, 7> Formats{{
        {"html", ResultsFormat::Page},
        {"csv", ResultsFormat::AttemptsCsv},
        {"items", ResultsFormat::ItemsCsv},
        {"students", ResultsFormat::StudentsCsv},
        {"xlsx", ResultsFormat::AttemptsXlsx},
        {"items-xlsx", ResultsFormat::ItemsXlsx},
        {"students-xlsx", ResultsFormat::StudentsXlsx},
    }};
    const auto* found = std::find_if(Formats.begin(), Formats.end(),
                                     [name](const auto& format) { return format.first == name; });
    return found == Formats.end() ? std::nullopt : std::optional(found->second);
}

// lang=, the last one, when it names an offered language.
std::string_view LanguageOfQuery(const FieldTable& table, std::size_t count) {
    std::string_view language;
    for (std::size_t k = 0; k < count; ++k) {
        if (table[k].Name == "lang") {
            language = i18n::OfferedLanguage(table[k].Value, i18n::OfferedLanguages());
        }
    }
    return language;
}

}  // namespace

ResultsQuery ParseResultsQuery(std::string_view query) {
    ResultsQuery parsed;
    if (!EscapesAreWhole(query)) {
        parsed.Error = i18n::Tr(MalformedEscape);
        return parsed;
    }
    FieldTable table;
    // Whole escapes only (above): the decoder has nothing left to refuse.
    const std::size_t count = DecodeQuery(table, query);
    // The language first, so that any other parameter's error is told in it.
    parsed.Language = LanguageOfQuery(table, count);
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
                parsed.Error = std::string(i18n::Tr("attempts takes last, best, first or all."));
                return parsed;
            }
            parsed.Rule = *rule;
        } else if (ReadListParameter(parsed, name, value)) {
            if (!parsed.Error.empty()) {
                return parsed;
            }
        } else if (name == "format") {
            const std::optional<ResultsFormat> format = FormatNamed(value);
            if (!format) {
                parsed.Error = std::string(i18n::Tr(
                    "format takes html, csv, items, students, xlsx, items-xlsx or students-xlsx."));
                return parsed;
            }
            parsed.Format = *format;
        }
    }
    return parsed;
}

std::string_view ChooseLanguage(const ResultsQuery& query, std::string_view accept_language) {
    return query.Language.empty()
               ? i18n::LanguageOfAcceptLanguage(accept_language, i18n::OfferedLanguages())
               : query.Language;
}

std::string SwitchLink(std::string_view query, std::string_view language) {
    constexpr std::string_view Hex = "0123456789ABCDEF";
    std::string link = "?";
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view piece = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (piece.empty() || piece.substr(0, piece.find('=')) == "lang") {
            continue;
        }
        for (const char c : piece) {
            const auto byte = static_cast<unsigned char>(c);
            if (std::isalnum(byte) != 0 ||
                std::string_view("-._~%+=").find(c) != std::string_view::npos) {
                link += c;
            } else {
                link += '%';
                link += Hex[byte >> 4U];
                link += Hex[byte & 0xFU];
            }
        }
        link += "&amp;";
    }
    link += "lang=";
    link += language;
    return link;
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
    // The language before any word: the refusals speak it too. Reading the
    // query for it (and only that, below) opens nothing.
    i18n::UseLanguage(ChooseLanguage(ParseResultsQuery(request.Query), request.AcceptLanguage),
                      request.CatalogFolder);
    switch (CheckResultsAccess(request)) {
        case ResultsAccess::PlainHttp:
            out(ShortPage(request, "403 Forbidden", i18n::Tr("Use https"),
                          i18n::Tr("The results are shown only over an encrypted connection: "
                                   "open this page with an address that begins with "
                                   "<code>https://</code>. If you typed your password on this "
                                   "connection, change it.")));
            return;
        case ResultsAccess::NoUser:
            out(ShortPage(request, "403 Forbidden", i18n::Tr("Sign-in needed"),
                          i18n::Tr("The web server did not ask who you are, so the results are "
                                   "not shown. Its administrator must protect this address with "
                                   "a password (see the deployment guide).")));
            return;
        case ResultsAccess::Allowed:
            break;
    }
    const ResultsQuery query = ParseResultsQuery(request.Query);
    if (!query.Error.empty()) {
        std::string message;
        AppendHtmlUtf8Text(message, query.Error);
        out(ShortPage(request, "400 Bad Request", i18n::Tr("Bad request"), message));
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
    // The language's decimal separator on the page; English keeps the
    // machine's, as the students saw their marks.
    const std::optional<i18n::NumberStyle> numbers = i18n::NumberStyleInForce();
    options.DecimalSeparator = numbers ? numbers->Decimal : request.DecimalSeparator;
    options.GatherNames = query.Format == ResultsFormat::Page;

    std::vector<std::unique_ptr<formats::ReportWriter>> writers;
    bool started = false;  // whether a workbook's answer has begun
    if (query.Format == ResultsFormat::AttemptsCsv) {
        out(DownloadHeaders(CsvType, "quiz-attempts-", request.Today, ".csv"));
        writers.push_back(std::make_unique<formats::CsvWriter>(
            scratch("quiz-results.csv"), std::make_unique<SinkDraft>(out), ""));
    } else if (query.Format == ResultsFormat::ItemsCsv) {
        out(DownloadHeaders(CsvType, "quiz-items-", request.Today, ".csv"));
        writers.push_back(
            std::make_unique<formats::ItemsWriter>(std::make_unique<SinkDraft>(out), ""));
    } else if (query.Format == ResultsFormat::StudentsCsv) {
        out(DownloadHeaders(CsvType, "quiz-students-", request.Today, ".csv"));
        writers.push_back(
            std::make_unique<formats::StudentsCsvWriter>(std::make_unique<SinkDraft>(out), ""));
    } else if (const std::optional<WorkbookDownload> workbook = WorkbookOf(query.Format)) {
        if (!formats::WorkbookProblem().empty()) {
            std::string message;
            AppendHtmlUtf8Text(message, i18n::Fill(i18n::Tr("The .xlsx download: {}."),
                                                   {formats::WorkbookProblem()}));
            out(ShortPage(request, "501 Not Implemented", i18n::Tr("Not in this build"), message));
            return;
        }
        // The headers go with the workbook's first bytes, once it is made
        // whole: a workbook that cannot be made is answered with an error.
        writers.push_back(std::make_unique<formats::XlsxWriter>(
            scratch("quiz-results.xlsx"),
            std::make_unique<HeadedDraft>(
                out, DownloadHeaders(XlsxType, workbook->FileName, request.Today, ".xlsx"),
                started),
            "", platform::ScratchFolder() + "quiz-results.xlsx", std::vector{workbook->Sheet}));
    }
    // Only the page shows the forms' words; the CSV files keep numbers.
    reading::QuizForms forms;
    if (query.Format == ResultsFormat::Page) {
        forms = reading::ReadQuizForms(SplitLogList(request.FormList, request.LogListSeparator));
        options.Forms = &forms;
        out(HeaderBlock("200 OK", HtmlType));
        formats::HtmlAround around = [&request, &query, &opened, &forms](
                                         std::string& page, const formats::ReportSummary& summary) {
            AppendFilter(page, summary, request, query, opened.Unopened);
            for (const auto& [path, reason] : forms.Problems) {
                std::string path_html;
                AppendHtmlUtf8Text(path_html, path);
                std::string reason_html;
                AppendHtmlUtf8Text(reason_html, reason);
                page += i18n::Fill(i18n::Tr("<p class=\"note\">The form <code>{}</code> {}; it is "
                                            "left out (a quiz without a form has its questions "
                                            "numbered).</p>\n"),
                                   {path_html, reason_html});
            }
        };
        const std::string filter = FilterParameters(query);
        formats::StudentLinks links{filter, NarrowParameters(query)};
        formats::RowPage page{RowsPerPage, query.Page, "?",
                              query.Attempts ? filter + "&amp;view=attempts"
                                             : SortParameters(query) + filter + links.Narrow};
        auto writer = std::make_unique<formats::HtmlWriter>(scratch("quiz-results.html"),
                                                            std::make_unique<SinkDraft>(out), "",
                                                            around, std::move(page));
        if (!query.Attempts) {
            writer->ShowStudents(query.Students, std::move(links));
        }
        writers.push_back(std::move(writer));
    }
    model::StudentBook book;
    engine::WriteReports(inputs, options, writers, book);
    // The answer has begun: what could be read is all there is to send. A
    // log that stopped part-way is named on the page by the summary.
    const formats::WriteBytes no_message = [](std::string_view) { return true; };
    for (const std::unique_ptr<formats::ReportWriter>& writer : writers) {
        if (!writer->Finish(true, book, no_message) && WorkbookOf(query.Format) && !started) {
            out(ShortPage(request, "500 Internal Server Error",
                          i18n::Tr("The workbook could not be made"),
                          i18n::Tr("The server could not write the .xlsx file (its temporary "
                                   "folder may be full); the CSV download holds the same rows.")));
        }
    }
}

}  // namespace results
