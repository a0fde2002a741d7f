/*
 * Checks the running totals of a report: the counters that grow with each attempt or skipped line,
 * and the figures worked out from them. The tests start from empty totals, feed them through
 * CountAttempt or CountSkippedLine, then read the fields or the derived figures. Means and medians
 * are compared in tenths of a mark, as whole numbers, so no floating-point tolerance is needed.
 */
#include "report/model/totals.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace report {

namespace {

// Each mark goes in as a graded attempt with no digits given, so only the mark figures move. An
// empty list returns the totals untouched, which is how the first case of the table gets its
// zeros.
model::ReportTotals WithMarks(const std::vector<int>& marks) {
    model::ReportTotals totals;
    for (const int mark : marks) {
        model::CountAttempt(totals, true, mark, {});
    }
    return totals;
}

TEST(ReportTotals, MeanMedianLowestHighest) {
    struct Case {
        std::vector<int> Marks;
        std::uint64_t MeanTenths;
        std::uint64_t MedianTenths;
        int Lowest;
        int Highest;
    };
    // The marks are unsorted in places on purpose of the median: 3, 9, 4, 8 has the middle pair 4
    // and 8, hence 60 tenths. In 21, 0, 0 the median is 0 while the mean is 70.
    const Case cases[] = {
        {{}, 0, 0, 0, 0},
        {{13}, 130, 130, 13, 13},
        {{10, 13}, 115, 115, 10, 13},
        {{21, 0, 0}, 70, 0, 0, 21},
        {{1, 1, 2}, 13, 10, 1, 2},     // 1.333...
        {{2, 2, 1}, 17, 20, 1, 2},     // 1.666...
        {{5, 5, 5, 6}, 53, 50, 5, 6},  // 5.25 rounds half up
        {{3, 9, 4, 8}, 60, 60, 3, 9},
        {{0, 0, 231}, 770, 0, 0, 231},
    };
    for (const Case& c : cases) {
        const model::ReportTotals totals = WithMarks(c.Marks);
        EXPECT_EQ(model::MeanMarkTenths(totals), c.MeanTenths) << testing::PrintToString(c.Marks);
        EXPECT_EQ(model::MedianMarkTenths(totals), c.MedianTenths)
            << testing::PrintToString(c.Marks);
        EXPECT_EQ(model::LowestMark(totals), c.Lowest) << testing::PrintToString(c.Marks);
        EXPECT_EQ(model::HighestMark(totals), c.Highest) << testing::PrintToString(c.Marks);
    }
}

// The ungraded attempt carries a digit for question 1, yet neither the digit counts nor the mean
// may take it in: 12 stays the only mark, 120 tenths.
TEST(ReportTotals, SubmissionsWithoutMarkCountOnlyAsSubmissions) {
    model::ReportTotals totals = WithMarks({12});
    std::array<DigitSet, QuestionCount> digits{};
    digits[0] = 1;
    model::CountAttempt(totals, false, 0, digits);
    EXPECT_EQ(totals.Submissions, 2u);
    EXPECT_EQ(totals.Graded, 1u);
    EXPECT_EQ(model::MeanMarkTenths(totals), 120u);
    EXPECT_EQ(totals.DigitCounts[0][0], 0u);
}

TEST(ReportTotals, QuestionCountsAndFullyRight) {
    model::ReportTotals totals;
    const std::vector<std::array<DigitSet, QuestionCount>> given{
        {0b101},                              // question 1 with 1 and 3: wrong
        {0b1000},                             // question 1 with 4 alone: fully right
        {0b1000 | (1u << OtherDigitColumn)},  // 4 and another character
    };
    for (const auto& digits : given) {
        model::CountAttempt(totals, true, 0, digits);
    }
    EXPECT_EQ(totals.DigitCounts[0][0], 1u);
    EXPECT_EQ(totals.DigitCounts[0][2], 1u);
    EXPECT_EQ(totals.DigitCounts[0][3], 2u);
    EXPECT_EQ(totals.DigitCounts[0][OtherDigitColumn], 1u);
    EXPECT_EQ(totals.FullyRight[0], 2u);
    EXPECT_EQ(totals.FullyRight[1], 0u);
    // 2 of 3 graded attempts is 66.6... percent, rounded to 67.
    EXPECT_EQ(model::PercentOfGraded(totals, totals.FullyRight[0]), 67u);
}

TEST(ReportTotals, SkippedLinesAreAllCountedAndTheFirstNamed) {
    model::ReportTotals totals;
    for (std::size_t line = 1; line <= model::NamedSkippedLines + 5; ++line) {
        model::CountSkippedLine(totals, line * 10);
    }
    EXPECT_EQ(totals.SkippedLines, model::NamedSkippedLines + 5);
    // An assertion that ends the test, since front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(totals.FirstSkippedLines.size(), model::NamedSkippedLines);
    EXPECT_EQ(totals.FirstSkippedLines.front(), 10u);
    EXPECT_EQ(totals.FirstSkippedLines.back(), model::NamedSkippedLines * 10);
}

// The digit before the separator and the one after it are both kept when they are zero.
TEST(TenthsText, OneDecimalWithTheSeparator) {
    EXPECT_EQ(model::TenthsText(124, ','), "12,4");
    EXPECT_EQ(model::TenthsText(5, '.'), "0.5");
    EXPECT_EQ(model::TenthsText(2310, '.'), "231.0");
}

}  // namespace

}  // namespace report
