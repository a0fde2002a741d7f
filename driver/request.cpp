#include "driver/request.hpp"

#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "driver/visit_log.hpp"
#include "form/digit_value.hpp"
#include "form/split_query.hpp"
#include "grading/grading.hpp"
#include "page/header_block.hpp"
#include "page/result_page.hpp"
#include "run/run_error.hpp"

namespace {

constexpr std::string_view LogOpenErrorLine =
    "  <BLINK><B> Erreur d'ouverture du fichier</B></BLINK> <BR>\r\n\r\n";

std::string_view EnvBufferOf(std::string_view value) {
    return value.substr(0, MaxParameterBytes);
}

// The request up to its visit line: the query decoded, the line made, the
// page composed. (A run that a bad escape ends logs nothing by design:
// that is no failure of the log, and the request then has no line, only
// the question whether the log could be opened.) The page does not depend
// on the line's fate: only the error line, placed after, does.
void PrepareRequest(const platform::RegionalSettings& settings, const RequestParameters& parameters,
                    const std::function<bool()>& can_open, const TemplateSource& template_source,
                    PreparedRequest& prepared) {
    const std::string_view remote_address = EnvBufferOf(parameters.RemoteAddress);
    const std::string_view env_buffer = EnvBufferOf(parameters.QueryString);
    const std::string visit_stamp = FormatDateText(platform::ReadLocalClock(), settings);

    // The line is appended whole, in one locked write, once it is complete:
    // a run that a bad escape ends leaves no partial line behind, and lines
    // of simultaneous runs never mix.
    FieldTable table;
    std::size_t count = 0;
    try {
        count = DecodeQuery(table, env_buffer);
    } catch (...) {
        prepared.LogFailed = !can_open();
        throw;
    }
    prepared.Line = RecordVisit(table, count, visit_stamp, remote_address);
    // From here on the line is logged whatever the page meets: an error
    // that ends the run while the page is composed still leaves its visit.
    PageTemplate page_template = template_source();
    AnswerSubmission(page_template, table, DecimalSeparatorFrom(settings.DecimalSeparator),
                     prepared.Reply.Page);
}

// The error line goes where a browser shows it and a web server accepts
// it: after the page's header block, or at its head when it has none.
void PlaceLogErrorLine(std::string& page) {
    page.insert(HeaderBlockLength(page), LogOpenErrorLine);
}

}  // namespace

void AnswerSubmission(PageTemplate& page_template, const FieldTable& table, char decimal_separator,
                      std::string& page) {
    const AnswerWalk walk = WalkAnswers(table);
    const std::optional<std::string> mark = GradeAnswers(walk, decimal_separator);
    ComposeResultPage(page_template, table, walk, mark, page);
}

PreparedRequest PrepareRequest(const platform::RegionalSettings& settings,
                               const RequestParameters& parameters,
                               const std::function<bool()>& can_open,
                               const TemplateSource& page_template) {
    PreparedRequest prepared;
    try {
        PrepareRequest(settings, parameters, can_open, page_template, prepared);
    } catch (const run::RunError& error) {
        prepared.Reply.FailurePlace = error.Place;
    } catch (...) {
        // Out of memory, above all: ended like any other run error, with
        // what the page holds so far.
        prepared.Reply.FailurePlace = run::CallerPlace();
    }
    return prepared;
}

Answer SettleRequest(PreparedRequest prepared, bool stored) {
    Answer answer = std::move(prepared.Reply);
    if (prepared.LogFailed || (prepared.Line && !stored)) {
        try {
            PlaceLogErrorLine(answer.Page);
        } catch (const std::bad_alloc&) {
            answer.FailurePlace = answer.FailurePlace.value_or(run::CallerPlace());
        }
    }
    return answer;
}

Answer ServeRequest(const platform::RegionalSettings& settings, const RequestParameters& parameters,
                    const VisitLog& visit_log, const TemplateSource& page_template) {
    PreparedRequest prepared =
        PrepareRequest(settings, parameters, visit_log.CanOpen, page_template);
    bool stored = true;
    if (prepared.Line) {
        try {
            stored = visit_log.Append(*prepared.Line);
        } catch (const std::bad_alloc&) {
            stored = false;
        }
    }
    return SettleRequest(std::move(prepared), stored);
}

Answer ServeRequest(const platform::RegionalSettings& settings,
                    const RequestParameters& parameters) {
    // The log is opened first, as every run has done: a run that cannot
    // open it still answers, and tells the student so. It closes itself
    // however the request ends. (A lack of memory here leaves the run
    // before any byte of its page, reported by the entry's own catch.)
    std::optional<platform::AppendFile> visit_log =
        platform::OpenForAppend(platform::VisitLogPath());
    const bool opened = visit_log.has_value();
    return ServeRequest(settings, parameters,
                        {[&visit_log](std::string_view line) {
                             return visit_log && platform::AppendWhole(std::move(*visit_log), line);
                         },
                         [opened] { return opened; }},
                        OpenPageTemplate);
}

RunErrorText RunErrorReport(std::uint32_t place) {
    constexpr std::string_view Lead = "Error: Runtime error 217 at ";
    RunErrorText report{};
    std::size_t at = Lead.copy(report.Bytes.data(), Lead.size());
    for (int shift = 28; shift >= 0; shift -= 4) {
        report.Bytes[at++] = HexDigitOf(place >> static_cast<unsigned>(shift));
    }
    report.Bytes[at] = '\n';
    return report;
}
