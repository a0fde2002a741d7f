// quiz-results.cgi: the report as a page for the teacher's browser, made
// afresh from the logs on each request. The web server authenticates the
// teacher; this page only refuses to show anything when it did not, or when
// the connection is plain HTTP from another machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "report/formats/report_writers.hpp"
#include "report/formats/student_table.hpp"
#include "report/model/students.hpp"

namespace results {

// What one request is given by the web server and the machine.
struct ResultsRequest {
    std::string RemoteUser;  // REMOTE_USER: empty when nobody authenticated
    std::string RemoteAddr;  // REMOTE_ADDR
    std::string Https;       // HTTPS: "on" (or "1") over TLS
    std::string Query;       // QUERY_STRING
    std::string LogList;     // QUIZ_LOGS: the logs to read, empty for the default
    // QUIZ_FORMS: the quizzes' forms (files or folders, cut like QUIZ_LOGS),
    // to name questions and options by their words; empty for none.
    std::string FormList;
    char LogListSeparator = ':';
    std::string DefaultLogPath;  // the quiz program's own log
    std::string Today;           // DownloadDate, for a download's file name
    char DecimalSeparator = '.';
    std::string AcceptLanguage;  // HTTP_ACCEPT_LANGUAGE: the browser's languages
    // Where the catalogs are: the build's folder, or the server's own
    // setting for a test; never anything a request says.
    std::string CatalogFolder;
};

// The date as a download's file name gives it: YYYY-MM-DD.
std::string DownloadDate(const platform::LocalTime& today);

// Who may see the results.
enum class ResultsAccess : std::uint8_t {
    Allowed,
    PlainHttp,  // not TLS, and the client is not this machine
    NoUser,     // the server authenticated nobody
};
ResultsAccess CheckResultsAccess(const ResultsRequest& request);

// The page, the attempts CSV (--csv's file), the item analysis CSV
// (--items's file) or the students CSV (--students's file), or one of
// those as an .xlsx workbook of one sheet (a sheet of --xlsx's file).
enum class ResultsFormat : std::uint8_t {
    Page,
    AttemptsCsv,
    ItemsCsv,
    StudentsCsv,
    AttemptsXlsx,
    ItemsXlsx,
    StudentsXlsx
};

// What the query asks for. Only these parameters are read; any other is
// ignored, and none of them ever names a file.
struct ResultsQuery {
    std::optional<std::string> Quiz;  // as the log holds it; absent or empty: every quiz
    // Folded (report::model::FoldedName); absent or empty: every class.
    std::optional<std::string> Class;
    report::model::AttemptRule Rule = report::model::AttemptRule::Last;
    ResultsFormat Format = ResultsFormat::Page;
    std::size_t Page = 1;   // of the page's list, from 1
    bool Attempts = false;  // view=attempts: the attempts listed, not the students
    // The students view's order and filters; SearchText is the name
    // search as typed (UTF-8), for the form and the links.
    report::formats::StudentsChoice Students;
    std::string SearchText;
    std::string BelowText;
    std::string Error;  // not empty: the query is wrong (answered 400), and why
    // lang=: an offered language the teacher switched to, which every link
    // and the form keep; empty when not asked (or not offered), the
    // browser's Accept-Language then choosing.
    std::string_view Language;
};
// The query as the page's form sends it: UTF-8, form-encoded. When a
// parameter comes more than once, the last one counts.
ResultsQuery ParseResultsQuery(std::string_view query);

// The page's language: the query's lang when it names an offered one, else
// the one the browser prefers, else English.
std::string_view ChooseLanguage(const ResultsQuery& query, std::string_view accept_language);

// The page's own address with the query as it came but lang=language: the
// switch to that language keeps the whole view (filter, list, order, page,
// student). HTML attribute text; every byte of the query a link does not
// need as it is comes percent-encoded, so nothing of it leaves the value.
std::string SwitchLink(std::string_view query, std::string_view language);

// QUIZ_LOGS cut at the separator; empty entries are dropped.
std::vector<std::string> SplitLogList(std::string_view list, char separator);

// A scratch file for rows that wait (the page's attempts, the CSV rows),
// made by the caller: a temporary file in the program, memory in tests.
using MakeScratch = std::function<std::unique_ptr<report::formats::Draft>(std::string_view name)>;

// Answers the request: the CGI header block, then the page, the CSV file or
// a short error page, all handed to out as they are made.
// How many rows of a list one page shows.
constexpr std::size_t RowsPerPage = 100;

void ServeResults(const ResultsRequest& request, const MakeScratch& scratch,
                  const report::formats::WriteBytes& out);

}  // namespace results
