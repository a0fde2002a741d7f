#include "driver/request.hpp"

#include <cstddef>
#include <optional>

#include "driver/visit_log.hpp"
#include "form/split_query.hpp"
#include "form/url_decode.hpp"
#include "grading/grading.hpp"
#include "page/result_page.hpp"

namespace {

// An environment value is taken up to 999 bytes, the room a 1000-byte
// buffer leaves beside its terminating zero; longer values are cut.
constexpr std::size_t EnvBufferSize = 1000;

constexpr std::string_view LogOpenErrorLine =
    "  <BLINK><B> Erreur d'ouverture du fichier</B></BLINK> <BR>\r\n\r\n";

// The submitted form, filled once per run and read by grading and the page.
FieldTable TheFieldTable;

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

void HandleRequest(const platform::RegionalSettings& settings, std::string& page) {
    // The log is opened first: a student whose visit cannot be logged is told
    // so at the head of the page.
    const std::optional<platform::AppendFile> VisitLog =
        platform::OpenForAppend(platform::VisitLogPath());
    if (!VisitLog) {
        page += LogOpenErrorLine;
    }
    const std::string RemoteAddress = platform::ReadEnvironment("REMOTE_ADDR", EnvBufferSize - 1);
    const std::string EnvBuffer = platform::ReadEnvironment("QUERY_STRING", EnvBufferSize - 1);
    const std::string VisitStamp = FormatDateText(platform::ReadLocalClock(), settings);

    // The line is appended whole, in one locked write, once it is complete:
    // a run that a bad escape ends leaves no partial line behind, and lines
    // of simultaneous runs never mix.
    const std::string line = RecordVisit(TheFieldTable, VisitStamp, RemoteAddress, EnvBuffer);
    if (VisitLog) {
        platform::AppendWhole(*VisitLog, line);
    }
    ComposeResultPage(TheFieldTable, DecimalSeparatorFrom(settings.DecimalSeparator), page);
    if (VisitLog) {
        platform::Close(*VisitLog);
    }
}
