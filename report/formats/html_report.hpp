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
// Which logs were read, and a link down to the attempts (or to the
// students, when they are listed instead).
void AppendHtmlLogs(std::string& out, std::span<const LogName> logs, bool students = false);
// The summary and a section for each quiz (its figures, classes, histogram
// and questions).
void AppendHtmlSummary(std::string& out, const ReportSummary& summary);
// Which rows of a list a page shows: page Number (from 1) of Size rows;
// Size 0 shows every row on one page (the report's own HTML file).
struct RowPage {
    std::size_t Size = 0;
    std::size_t Number = 1;
    // The address of another page: Link + "page=N" + LinkAfter, both HTML
    // attribute text already ("?", "&amp;quiz=geo").
    std::string Link;
    std::string LinkAfter;
};
// The attempts' heading, the pager above the table when they fill several
// pages, and the head of the table; a column for the log when several are
// read.
void AppendHtmlAttemptsStart(std::string& out, std::span<const LogName> logs, const RowPage& page,
                             std::size_t rows);
void AppendHtmlVisit(std::string& out, const VisitRow& row);
void AppendHtmlSkippedLine(std::string& out, std::size_t log_number, std::size_t line_number,
                           std::string_view reason);
// The table's end, and the pager again below it.
void AppendHtmlAttemptsEnd(std::string& out, const ReportSummary& summary, const RowPage& page,
                           std::size_t rows);

// Whether the row with that index (from 0) is on the page.
bool IsOnPage(const RowPage& page, std::size_t row);
// How many pages rows fill; one for none.
std::size_t PageCount(const RowPage& page, std::size_t rows);
// "101–200 of 950" and the links to the first, previous, next and last
// pages, named label for assistive technology ("Pages of the attempts");
// nothing when every row is on one page.
void AppendHtmlPager(std::string& out, const RowPage& page, std::size_t rows,
                     std::string_view label);
// A page beyond the last: a row saying so, across the table's columns.
void AppendHtmlBeyondLastPage(std::string& out, const RowPage& page, std::size_t rows,
                              std::size_t columns);
void AppendHtmlEnd(std::string& out);

}  // namespace report::formats
