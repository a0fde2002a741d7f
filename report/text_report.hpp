// The report as a plain-text table, for standard output. The log's bytes
// are written as they are, but for control characters, shown as ^M, ^Z and
// the like so that a value cannot break the table's lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/report_rows.hpp"
#include "report/totals.hpp"

void AppendTextHead(std::string& out, std::string_view log_path);
void AppendTextVisit(std::string& out, const VisitRow& row);
void AppendTextSkippedLine(std::string& out, std::size_t line_number, std::string_view reason);
// The summary, the marks and the questions. note, when not empty, is
// written ahead of them (a log that could not be read to its end).
void AppendTextSummary(std::string& out, const ReportTotals& totals, char DecimalSeparator,
                       std::string_view note);

// The text with each control character in caret form (^@ to ^_, ^?).
void AppendVisibleText(std::string& out, std::string_view text);
