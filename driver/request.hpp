// One request: log the visit, then answer with the page. The same code
// serves a process started for one request and one that serves many: every
// request's state starts empty here and ends with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "form/field_table.hpp"
#include "page/template_copier.hpp"
#include "platform/platform.hpp"

// A parameter is taken up to 999 bytes, the room a 1000-byte buffer leaves
// beside its terminating zero; longer values are cut.
inline constexpr std::size_t MaxParameterBytes = 999;

// The two CGI variables a request is made of, as the web server gave them
// (a missing one is the empty text).
struct RequestParameters {
    std::string_view RemoteAddress;
    std::string_view QueryString;
};

// What a request hands to the web server.
struct Answer {
    // The page, with the visit log's error line in its place when the visit
    // could not be logged.
    std::string Page;
    // Set when an error ended the request: the place for its report. Page
    // then holds what was written up to the error.
    std::optional<std::uint32_t> FailurePlace;
};

// Where a request's visit goes.
struct VisitLog {
    // Stores the line whole; false when it was not (the log cannot be
    // opened, or the line not stored whole).
    std::function<bool(std::string_view line)> Append;
    // Whether the log can be opened: asked only of a request that appends
    // nothing (a bad escape ended it), whose student is told all the same
    // when it cannot.
    std::function<bool()> CanOpen;
};

// Gives the page template as it stands for this request.
using TemplateSource = std::function<PageTemplate()>;

// A request's work before its visit line is stored, and the line to store:
// the page is composed already, and only the line's fate is left to add
// (SettleRequest), so that a process serving many requests may go on with
// others while the line waits for its batch. Catches every error that ends
// a request, the lack of memory included: Reply then says so.
struct PreparedRequest {
    // The line to append; none when the request ended before it was made
    // (a bad escape, a lack of memory).
    std::optional<std::string> Line;
    // A request with no line whose log cannot be opened: its student is
    // told all the same.
    bool LogFailed = false;
    Answer Reply;
};
PreparedRequest PrepareRequest(const platform::RegionalSettings& settings,
                               const RequestParameters& parameters,
                               const std::function<bool()>& can_open,
                               const TemplateSource& page_template);
// The answer once the line's fate is known (stored is ignored when there
// was no line): the log's error line placed when the visit was not logged.
Answer SettleRequest(PreparedRequest prepared, bool stored);

// The whole request: appends the visit line to the visit log and composes
// the answer page. Catches every error that ends a request, the lack of
// memory included, so that each entry only sends the answer and reports
// a failure.
Answer ServeRequest(const platform::RegionalSettings& settings, const RequestParameters& parameters,
                    const VisitLog& visit_log, const TemplateSource& page_template);
// The same for a process that serves one request: the log opened at the
// start and closed with the request, the template read from its file.
Answer ServeRequest(const platform::RegionalSettings& settings,
                    const RequestParameters& parameters);

// The request's work once its visit is logged: grades the submission,
// writes its mark, then composes the page from the template with them.
// Raises what ComposeResultPage raises.
void AnswerSubmission(PageTemplate& page_template, const FieldTable& table, char decimal_separator,
                      std::string& page);

// "Error: Runtime error 217 at XXXXXXXX" and a line end: the report of a
// run that an error ended. Made in place, with no allocation, so that a run
// that memory failed is reported too.
struct RunErrorText {
    std::array<char, 37> Bytes{};
    std::string_view Text() const { return {Bytes.data(), Bytes.size()}; }
};
RunErrorText RunErrorReport(std::uint32_t place);

inline constexpr int RunErrorStatus = 217;
