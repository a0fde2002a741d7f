// The item analysis of a quiz: how each question worked among the counted
// attempts with a mark, and how consistent the quiz is as a whole.
//
// A question's points x on an attempt are what it added to the raw score
// (+1 a right answer, -0.5 a wrong one, as the grading's one walk of the
// answers counts them); T is the attempt's raw score, the sum over the 13
// questions before the scale to 20 and the floor at 0; y = T - x is the
// rest of the quiz. Everything is tallied in half points, which are whole
// numbers, so the sums are exact however many attempts there are.
//
// Only counts per value are kept: a question's points and a raw score lie
// within a few hundred half points (a form carries at most 196 answers),
// so memory grows with the spread of the values seen, never with the
// number of attempts, under every --attempts rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grading/grading.hpp"

namespace report::model {

// How many attempts gave each value (in half points).
struct ValueCounts {
    int Lowest = 0;                     // the value Counts[0] stands for
    std::vector<std::uint64_t> Counts;  // Counts[k]: how many gave Lowest + k
};
void CountValue(ValueCounts& counts, int value);

struct ItemTally {
    std::uint64_t Attempts = 0;
    std::array<ValueCounts, QuestionCount> Points;              // x
    std::array<ValueCounts, QuestionCount> Rest;                // y = T - x
    ValueCounts Totals;                                         // T
    std::array<std::int64_t, QuestionCount> PointsTimesRest{};  // the sum of x * y
};

// The count and the exact sums of one tally of values.
struct Sums {
    std::uint64_t Count = 0;
    std::int64_t Sum = 0;
    std::int64_t Squares = 0;
};
Sums SumsOf(const ValueCounts& counts);
// The sum of (a - mean a)(b - mean b) over n pairs, from the exact sums of
// a, of b and of a * b (n > 0).
double CenteredProducts(std::uint64_t n, std::int64_t sum_a, std::int64_t sum_b,
                        std::int64_t sum_ab);
// Whether a centered sum of whole numbers over n is above zero, what
// rounding leaves of a zero aside.
bool IsPositive(double centered, std::uint64_t n);

// Counts one attempt with a mark, by the half points of each question.
void TallyAttempt(ItemTally& tally, const std::array<int, QuestionCount>& half_points);

// A question is flagged for review when it tells the better students from
// the others too little: a discrimination index below 30, or a
// discriminative efficiency below 15. The second clause is kept as the rule
// is usually stated, though it never decides alone: the sorted pairs'
// covariance is at most the product of the standard deviations, so a
// positive covariance gives an efficiency of at least the discrimination,
// and a covariance of 0 or less a discrimination below 30 already.
constexpr double DiscriminationFloor = 30;
constexpr double EfficiencyFloor = 15;

// A figure that cannot be computed (too few attempts, no spread) is empty.
struct QuestionFigures {
    std::optional<double> Facility;        // 100 * mean(x) / the question's most
    std::optional<double> Spread;          // 100 * sd(x) / the question's most
    std::optional<double> Discrimination;  // 100 * correlation(x, y)
    std::optional<double> Efficiency;      // 100 * cov(x, y) / cov(x, y) at most
    // A computed figure below its floor; a figure that cannot be computed
    // flags nothing.
    bool Review = false;
};

struct ItemAnalysis {
    std::uint64_t Counted = 0;  // the counted attempts with a mark
    std::array<QuestionFigures, QuestionCount> Questions;
    // Of the raw score, in points.
    std::optional<double> Mean;
    std::optional<double> Median;
    std::optional<double> Deviation;
    std::optional<double> Skewness;
    std::optional<double> Kurtosis;  // excess kurtosis
    // Cronbach's alpha, in percent, and what follows from it.
    std::optional<double> Consistency;
    std::optional<double> ErrorRatio;
    std::optional<double> StandardError;  // in points
};

ItemAnalysis AnalyseItems(const ItemTally& tally);

// A figure with one decimal place and the separator given ("72.5", "-3,0");
// missing when there is none.
std::string FigureText(const std::optional<double>& figure, char decimal_separator,
                       std::string_view missing);

// Half points as points with one decimal place and a full stop: 3 -> "1.5",
// -1 -> "-0.5", 4 -> "2.0".
std::string HalfPointsText(int half_points);

}  // namespace report::model
