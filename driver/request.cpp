#include "driver/request.hpp"

#include <cstddef>
#include <new>
#include <optional>

#include "driver/visit_log.hpp"
#include "form/split_query.hpp"
#include "form/url_decode.hpp"
#include "grading/grading.hpp"
#include "page/header_block.hpp"
#include "page/result_page.hpp"
#include "platform/run_error.hpp"

namespace {

constexpr std::string_view LogOpenErrorLine =
    "  <BLINK><B> Erreur d'ouverture du fichier</B></BLINK> <BR>\r\n\r\n";

std::string_view EnvBufferOf(std::string_view value) {
    return value.substr(0, MaxParameterBytes);
}

// The request itself. Sets log_failed when the visit cannot be logged: the
// log cannot be opened, or the line cannot be stored whole. (A run that a
// bad escape ends logs nothing by design: that is no failure of the log.)
void HandleRequest(const platform::RegionalSettings& settings, const RequestParameters& parameters,
                   std::string& page, bool& log_failed) {
    // The log is opened first, as every run has done: a run that cannot
    // open it still answers, and tells the student so. It closes itself
    // however the request ends: a process that serves many requests must
    // not keep one descriptor for each request an error ended.
    const std::optional<platform::AppendFile> VisitLog =
        platform::OpenForAppend(platform::VisitLogPath());
    log_failed = !VisitLog;
    const std::string_view RemoteAddress = EnvBufferOf(parameters.RemoteAddress);
    const std::string_view EnvBuffer = EnvBufferOf(parameters.QueryString);
    const std::string VisitStamp = FormatDateText(platform::ReadLocalClock(), settings);

    // The line is appended whole, in one locked write, once it is complete:
    // a run that a bad escape ends leaves no partial line behind, and lines
    // of simultaneous runs never mix.
    FieldTable table;
    const std::string line = RecordVisit(table, VisitStamp, RemoteAddress, EnvBuffer);
    if (VisitLog && !platform::AppendWhole(*VisitLog, line)) {
        log_failed = true;
    }
    ComposeResultPage(table, DecimalSeparatorFrom(settings.DecimalSeparator), page);
}

// The error line goes where a browser shows it and a web server accepts
// it: after the page's header block, or at its head when it has none.
void PlaceLogErrorLine(std::string& page) {
    page.insert(HeaderBlockLength(page), LogOpenErrorLine);
}

}  // namespace

std::string RecordVisit(FieldTable& table, std::string_view date_text, std::string_view address,
                        std::string_view query) {
    std::string line;
    AppendLogField(line, date_text);
    AppendLogField(line, address);
    const std::size_t count = SplitQuery(table, query);
    for (std::size_t k = 0; k < count; ++k) {
        // Names are decoded too, though nothing reads them: a bad escape in
        // a name ends the run like one in a value.
        UrlDecode(table[k].Name);
        if (!table[k].Value.empty()) {
            UrlDecode(table[k].Value);
        }
        AppendLogField(line, table[k].Value);
    }
    line += LogLineEnd;
    return line;
}

Answer ServeRequest(const platform::RegionalSettings& settings,
                    const RequestParameters& parameters) {
    Answer answer;
    bool log_failed = false;
    try {
        HandleRequest(settings, parameters, answer.Page, log_failed);
    } catch (const platform::RunError& error) {
        answer.FailurePlace = error.Place;
    } catch (...) {
        // Out of memory, above all: ended like any other run error, with
        // what the page holds so far.
        answer.FailurePlace = platform::CallerPlace();
    }
    if (log_failed) {
        try {
            PlaceLogErrorLine(answer.Page);
        } catch (const std::bad_alloc&) {
            answer.FailurePlace = answer.FailurePlace.value_or(platform::CallerPlace());
        }
    }
    return answer;
}

std::string RunErrorReport(std::uint32_t place) {
    constexpr std::string_view HexDigits = "0123456789ABCDEF";
    std::string report = "Error: Runtime error 217 at ";
    for (int shift = 28; shift >= 0; shift -= 4) {
        report += HexDigits[(place >> static_cast<unsigned>(shift)) & 0xFu];
    }
    report += '\n';
    return report;
}
