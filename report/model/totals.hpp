// The figures of the summary, gathered one submission at a time: nothing
// grows with the number of submissions but the count of each mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/submission.hpp"

namespace report::model {

// The skipped lines named in the summary; the listing names them all.
constexpr std::size_t NamedSkippedLines = 20;

struct ReportTotals {
    std::size_t Submissions = 0;  // visit lines listed, with a mark or not
    std::size_t Graded = 0;       // those with a mark
    std::size_t SkippedLines = 0;
    std::vector<std::size_t> FirstSkippedLines;  // at most NamedSkippedLines
    std::vector<std::size_t> FirstSkippedLogs;   // their logs, from 1; 0 when only one is read
    std::vector<std::size_t> MarkCounts;         // index: the mark value
    std::uint64_t MarkSum = 0;
    // Over the submissions with a mark: for each question, how many gave
    // each digit, and how many got it fully right.
    std::array<std::array<std::size_t, DigitColumns>, QuestionCount> DigitCounts{};
    std::array<std::size_t, QuestionCount> FullyRight{};
};

// Counts one attempt: whether it has a mark, the mark, and the digits given
// to each question.
void CountAttempt(ReportTotals& totals, bool graded, int mark,
                  const std::array<DigitSet, QuestionCount>& digits_given);
// log_number names the log (from 1) when several are read, 0 otherwise.
void CountSkippedLine(ReportTotals& totals, std::size_t line_number, std::size_t log_number = 0);

// Over the marks given; all of them 0 when there is none.
int LowestMark(const ReportTotals& totals);
int HighestMark(const ReportTotals& totals);
// In tenths of a mark: the mean rounded to the nearest tenth, halves up.
std::uint64_t MeanMarkTenths(const ReportTotals& totals);
// In tenths: the middle mark, or halfway between the two middle ones.
std::uint64_t MedianMarkTenths(const ReportTotals& totals);
// Rounded to a whole percent; 0 when there is no mark.
std::uint64_t PercentOfGraded(const ReportTotals& totals, std::size_t count);

// Marks from 0 to this one get a place of their own in the histograms: the
// highest mark that answering each question once can give. Higher marks,
// from answers sent many times over, share one place after it.
constexpr int HistogramTopMark = 21;

// What both reports draw of the marks.
struct MarkHistogram {
    std::array<std::size_t, HistogramTopMark + 2> Counts{};  // per place
    std::size_t Places = 0;   // the shared last place only when it holds a mark
    std::size_t Largest = 0;  // the highest count
};
MarkHistogram HistogramOfMarks(const ReportTotals& totals);
// A place's label: the mark, or "22+" for the shared last place.
std::string MarkPlaceLabel(std::size_t place);

// The skipped-line count, then the first skipped line numbers ("3: lines
// 4, 9", "2: lines 1:4, 2:9" with the log's number when several are read), ended by ellipsis when
// more were skipped than are named.
std::string SkippedLinesText(const ReportTotals& totals, std::string_view ellipsis);

// "12 (9 with a mark, 3 without)": a count of submissions and how many of
// them have a mark.
std::string WithAndWithout(std::size_t all, std::size_t graded);

// A count of tenths written with one decimal place: 124 -> "12.4".
std::string TenthsText(std::uint64_t tenths, char decimal_separator);

}  // namespace report::model
