/*
 * Gathers attempts and skipped lines into a ReportTotals, works out the summary's figures from it
 * and puts some of them into words. CountAttempt keeps how often each mark occurred, and the
 * lowest, highest and median marks and the histogram are read from those counts, so no list of
 * marks is stored or sorted. The mean, median and percentages use whole numbers only, with the
 * rounding built into the division.
 */
#include "report/model/totals.hpp"

#include "i18n/catalog.hpp"

#include <algorithm>

namespace report::model {

void CountAttempt(ReportTotals& totals, bool graded, int mark_value,
                  const std::array<DigitSet, QuestionCount>& digits_given) {
    ++totals.Submissions;
    // An attempt without a mark adds to Submissions alone, so Submissions less Graded is the
    // number without one.
    if (!graded) {
        return;
    }
    ++totals.Graded;
    // The mark is used as an index, so it must not be negative: the cast would turn -1 into an
    // enormous size.
    const auto mark = static_cast<std::size_t>(mark_value);
    if (mark >= totals.MarkCounts.size()) {
        // Grows only for a mark that is counted at once, so the last entry is not 0; HighestMark
        // relies on this.
        totals.MarkCounts.resize(mark + 1);
    }
    ++totals.MarkCounts[mark];
    totals.MarkSum += mark;
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        const DigitSet given = digits_given[q];
        std::array<std::size_t, DigitColumns>& counts = totals.DigitCounts[q];
        ForEachDigitGiven(given, [&counts](std::size_t column) { ++counts[column]; });
        if (IsFullyRight(static_cast<int>(q + 1), given)) {
            ++totals.FullyRight[q];
        }
    }
}

void CountSkippedLine(ReportTotals& totals, std::size_t line_number, std::size_t log_number) {
    ++totals.SkippedLines;
    // Both lists grow together, so entry k of one belongs to entry k of the other. Past the limit
    // only the count goes on.
    if (totals.FirstSkippedLines.size() < NamedSkippedLines) {
        totals.FirstSkippedLines.push_back(line_number);
        totals.FirstSkippedLogs.push_back(log_number);
    }
}

int LowestMark(const ReportTotals& totals) {
    for (std::size_t mark = 0; mark < totals.MarkCounts.size(); ++mark) {
        if (totals.MarkCounts[mark] != 0) {
            return static_cast<int>(mark);
        }
    }
    return 0;
}

int HighestMark(const ReportTotals& totals) {
    return totals.MarkCounts.empty() ? 0 : static_cast<int>(totals.MarkCounts.size() - 1);
}

std::uint64_t MeanMarkTenths(const ReportTotals& totals) {
    if (totals.Graded == 0) {
        return 0;
    }
    // Adding half the divisor before dividing rounds to nearest: a sum of 38 over 3 marks gives
    // (760 + 3) / 6 = 127, that is 12.7.
    return (totals.MarkSum * 20 + totals.Graded) / (2 * totals.Graded);
}

std::uint64_t MedianMarkTenths(const ReportTotals& totals) {
    if (totals.Graded == 0) {
        return 0;
    }
    // The marks in order, counted from 0: the middle one for an odd count,
    // the two around the middle for an even one.
    const std::size_t low_rank = (totals.Graded - 1) / 2;
    const std::size_t high_rank = totals.Graded / 2;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::size_t seen = 0;
    for (std::size_t mark = 0; mark < totals.MarkCounts.size(); ++mark) {
        // The attempts with this mark hold the ranks from seen up to, not including, next. With
        // two marks of 10 and two of 13, the ranks wanted are 1 and 2: 10 holds 0 and 1, 13 holds
        // 2 and 3, and the result is (10 + 13) * 5 = 115.
        const std::size_t next = seen + totals.MarkCounts[mark];
        if (low_rank >= seen && low_rank < next) {
            low = mark;
        }
        if (high_rank >= seen && high_rank < next) {
            high = mark;
            // low_rank is at most high_rank, so low is already found here.
            break;
        }
        seen = next;
    }
    return (low + high) * 5;
}

std::uint64_t PercentOfGraded(const ReportTotals& totals, std::size_t count) {
    if (totals.Graded == 0) {
        return 0;
    }
    // Rounds as the mean does: 1 of 8 gives (200 + 8) / 16 = 13.
    return (std::uint64_t{count} * 200 + totals.Graded) / (2 * totals.Graded);
}

MarkHistogram HistogramOfMarks(const ReportTotals& totals) {
    MarkHistogram histogram;
    constexpr auto SharedPlace = static_cast<std::size_t>(HistogramTopMark) + 1;
    for (std::size_t mark = 0; mark < totals.MarkCounts.size(); ++mark) {
        // Marks of 22 and 30 both land in place 22, the shared one.
        histogram.Counts[std::min(mark, SharedPlace)] += totals.MarkCounts[mark];
    }
    // 23 places when the shared one is used, otherwise 22, so that the drawing has no empty last
    // column.
    histogram.Places = histogram.Counts.back() != 0 ? histogram.Counts.size() : SharedPlace;
    histogram.Largest = *std::max_element(histogram.Counts.begin(), histogram.Counts.end());
    return histogram;
}

std::string MarkPlaceLabel(std::size_t place) {
    return place > HistogramTopMark ? std::to_string(HistogramTopMark + 1) + "+"
                                    : std::to_string(place);
}

std::string SkippedLinesText(const ReportTotals& totals, std::string_view ellipsis) {
    std::string text = std::to_string(totals.SkippedLines);
    if (totals.SkippedLines == 0) {
        return text;
    }
    text += totals.SkippedLines == 1 ? i18n::Tr(": line ") : i18n::Tr(": lines ");
    for (std::size_t k = 0; k < totals.FirstSkippedLines.size(); ++k) {
        text += k == 0 ? "" : ", ";
        // Log number 0 means a single log, where the line number alone is enough.
        if (totals.FirstSkippedLogs[k] != 0) {
            text += std::to_string(totals.FirstSkippedLogs[k]) + ':';
        }
        text += std::to_string(totals.FirstSkippedLines[k]);
    }
    if (totals.SkippedLines > totals.FirstSkippedLines.size()) {
        text += ", ";
        text += ellipsis;
    }
    return text;
}

std::string TenthsText(std::uint64_t tenths, char decimal_separator) {
    return std::to_string(tenths / 10) + decimal_separator + static_cast<char>('0' + tenths % 10);
}

std::string WithAndWithout(std::size_t all, std::size_t graded) {
    // graded must not exceed all, since the difference is unsigned.
    return i18n::Fill(
        i18n::Tr("{} ({} with a mark, {} without)"),
        {i18n::CountText(all), i18n::CountText(graded), i18n::CountText(all - graded)});
}

}  // namespace report::model
