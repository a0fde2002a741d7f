// The report as one self-contained HTML page: no script, nothing fetched,
// the log's Windows-1252 bytes written as they are under a declared
// charset, every text from the log escaped, the marks drawn as an inline
// SVG histogram.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/report_rows.hpp"
#include "report/totals.hpp"

void AppendHtmlHead(std::string& out, std::string_view log_path);
void AppendHtmlVisit(std::string& out, const VisitRow& row);
void AppendHtmlSkippedLine(std::string& out, std::size_t line_number, std::string_view reason);
// Ends the listing, then the summary, the histogram and the questions, and
// the page. note, when not empty, is shown ahead of the summary.
void AppendHtmlSummary(std::string& out, const ReportTotals& totals, char DecimalSeparator,
                       std::string_view note);

// The text as HTML character data: &, <, >, " and ' as references, and
// each control character as its visible picture (CR as U+240D, byte 26 as
// U+241A) so that a line break or a stray byte in a value shows.
void AppendHtmlText(std::string& out, std::string_view text);
