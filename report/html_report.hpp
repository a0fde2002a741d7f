// The report as one self-contained HTML page: no script, nothing fetched,
// the log's Windows-1252 bytes written as they are under a declared
// charset, every text from the log escaped, the marks drawn as an inline
// SVG histogram.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "report/report_rows.hpp"
#include "report/totals.hpp"

void AppendHtmlHead(std::string& out, std::span<const LogName> logs);
void AppendHtmlVisit(std::string& out, const VisitRow& row);
void AppendHtmlSkippedLine(std::string& out, std::size_t log_number, std::size_t line_number,
                           std::string_view reason);
// Ends the listing, then the summary and a section for each quiz (its
// figures, classes, histogram and questions), and the page.
void AppendHtmlSummary(std::string& out, const ReportSummary& summary);

// A log text as HTML character data: &, <, >, " and ' as references, and
// each control character as its visible picture (CR as U+240D, byte 26 as
// U+241A) so that a line break or a stray byte in a value shows. A numeric
// character reference (NumericReferenceAt) is kept: it is the character
// the student typed.
void AppendHtmlText(std::string& out, std::string_view text);
// UTF-8 text (a log's name) as character data of the Windows-1252 page:
// escaped as above, each character beyond ASCII as its reference.
void AppendHtmlUtf8Text(std::string& out, std::string_view utf8);
