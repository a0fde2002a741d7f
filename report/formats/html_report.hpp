// The report as one self-contained HTML page in UTF-8: no script, nothing
// fetched, every text from the log escaped and converted from the log's
// Windows-1252, the marks drawn as an inline SVG histogram. Arranged for a
// teacher: the summary and each quiz's section first, every attempt after
// them. A page is made of these pieces, in this order:
//   AppendHtmlStart, [what the page adds: a form, links], AppendHtmlLogs,
//   AppendHtmlSummary, AppendHtmlAttemptsStart, the rows (AppendHtmlVisit,
//   AppendHtmlSkippedLine), AppendHtmlAttemptsEnd, AppendHtmlEnd.
// HtmlWriter (report_writers.hpp) puts them together; the rows come before
// the summary is known, so it keeps them aside until then.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "report/formats/report_rows.hpp"
#include "report/model/totals.hpp"

namespace report::formats {

// Up to the page's heading.
void AppendHtmlStart(std::string& out);
// Which logs were read, and a link down to the attempts.
void AppendHtmlLogs(std::string& out, std::span<const LogName> logs);
// The summary and a section for each quiz (its figures, classes, histogram
// and questions).
void AppendHtmlSummary(std::string& out, const ReportSummary& summary);
// The heading and head of the attempts' table; a column for the log when
// several are read.
void AppendHtmlAttemptsStart(std::string& out, std::span<const LogName> logs);
void AppendHtmlVisit(std::string& out, const VisitRow& row);
void AppendHtmlSkippedLine(std::string& out, std::size_t log_number, std::size_t line_number,
                           std::string_view reason);
void AppendHtmlAttemptsEnd(std::string& out, const ReportSummary& summary);
void AppendHtmlEnd(std::string& out);

}  // namespace report::formats
