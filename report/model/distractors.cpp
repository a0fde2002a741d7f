/*
 * Compares, for each answer option, the attempts that chose it with those that did not, by their
 * score on the rest of the quiz. TallyChoices adds up head counts and scores one attempt at a
 * time. AnalyseOptions then turns these sums, with the item tally of the same attempts, into
 * means, a correlation and the ambiguity flag.
 */
#include "report/model/distractors.hpp"

#include <cmath>
#include <numeric>
#include <string>

#include "report/model/submission.hpp"

namespace report::model {

void TallyChoices(ChoiceTally& tally, const std::array<int, QuestionCount>& half_points,
                  const std::array<DigitSet, QuestionCount>& digits) {
    const int total = std::accumulate(half_points.begin(), half_points.end(), 0);
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        const int rest = total - half_points[q];
        ForEachDigitGiven(digits[q], [&tally, q, rest](std::size_t column) {
            ++tally.Chose[q][column];
            tally.RestOfChoosers[q][column] += rest;
        });
    }
}

OptionAnalysis AnalyseOptions(const ItemTally& items, const ChoiceTally& choices) {
    OptionAnalysis analysis;
    const std::uint64_t n = items.Attempts;
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        const Sums rest = SumsOf(items.Rest[q]);
        // The spread of the rest of the quiz: n times its variance.
        const double rest_spread =
            n == 0 ? 0 : CenteredProducts(n, rest.Sum, rest.Sum, rest.Squares);
        const int question = static_cast<int>(q + 1);
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            OptionFigures& figures = analysis[q][column];
            const std::uint64_t chose = choices.Chose[q][column];
            const std::int64_t chose_sum = choices.RestOfChoosers[q][column];
            figures.Chose = chose;
            // Column 0 stands for digit 1, so column 2 asks the key about "3". OtherDigitColumn
            // has no single digit to ask about and is never right.
            figures.Right =
                column < OtherDigitColumn &&
                AnswerPoints(question, std::string(1, static_cast<char>('1' + column))) > 0;
            if (chose != 0) {
                // The last division turns half points into points: 4 choosers with a sum of 30
                // give 30 / 4 / 2 = 3.75.
                figures.MeanChosen =
                    static_cast<double>(chose_sum) / static_cast<double>(chose) / 2;
            }
            if (chose < n) {
                figures.MeanOthers =
                    static_cast<double>(rest.Sum - chose_sum) / static_cast<double>(n - chose) / 2;
            }
            // When nobody or everybody chose the option, chose_spread would be 0 and the
            // correlation a division by zero. Correlation then stays empty and Ambiguous false.
            if (chose == 0 || chose == n || !IsPositive(rest_spread, n)) {
                continue;
            }
            // Choosing is 0 or 1: its sum is the count, its products with
            // the rest the choosers' sum.
            const auto count = static_cast<std::int64_t>(chose);
            const double covariance = CenteredProducts(n, count, rest.Sum, chose_sum);
            // Equals count * (n - count) / n: 4 choosers among 10 attempts give 4 - 16 / 10 = 2.4.
            const double chose_spread = CenteredProducts(n, count, count, count);
            figures.Correlation = 100 * covariance / std::sqrt(chose_spread * rest_spread);
            if (column < OtherDigitColumn) {
                figures.Ambiguous = figures.Right ? *figures.Correlation < -AmbiguityFloor
                                                  : *figures.Correlation > AmbiguityFloor;
            }
        }
    }
    return analysis;
}

}  // namespace report::model
