// The report as a plain-text table, for standard output, in the reader's
// character set. The log's texts are converted to it, each control
// character shown as ^M, ^Z and the like so that a value cannot break the
// table's lines, and cut to their column's width.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "report/formats/report_rows.hpp"
#include "report/model/totals.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

void AppendTextHead(std::string& out, std::span<const LogName> logs,
                    const reading::ReaderCharset& charset);
void AppendTextVisit(std::string& out, const VisitRow& row, const reading::ReaderCharset& charset);
void AppendTextSkippedLine(std::string& out, std::size_t log_number, std::size_t line_number,
                           std::string_view reason, const reading::ReaderCharset& charset);
// The summary of the whole, then a section for each quiz: its figures,
// its classes, its marks and its questions.
void AppendTextSummary(std::string& out, const ReportSummary& summary,
                       const reading::ReaderCharset& charset);

// The bytes as they are but for control characters, in caret form (^@ to
// ^_, ^?): a path given on the command line, already in the reader's
// character set.
void AppendVisibleText(std::string& out, std::string_view text);

}  // namespace report::formats
