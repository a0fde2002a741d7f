/*
 * Works out each question's intended share from the key and its effective share from the attempts
 * tallied, the latter in two passes because each share needs the sum of all the roots first.
 */
#include "report/model/weights.hpp"

#include <cmath>

#include "report/model/submission.hpp"

namespace report::model {

std::array<QuestionWeight, QuestionCount> WeightsOf(const ItemTally& tally) {
    std::array<QuestionWeight, QuestionCount> weights{};
    int most_sum = 0;
    for (int question = 1; question <= QuestionCount; ++question) {
        most_sum += MostHalfPoints(question);
    }
    const std::uint64_t n = tally.Attempts;
    // n times cov(x, T): since T = x + y, the spread of x plus its
    // products with the rest, both exact sums.
    std::array<double, QuestionCount> spread{};
    double root_sum = 0;
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        weights[q].Intended = 100.0 * MostHalfPoints(static_cast<int>(q + 1)) / most_sum;
        // One attempt has no spread: only Intended is filled.
        if (n < 2) {
            continue;
        }
        const Sums x = SumsOf(tally.Points[q]);
        const Sums y = SumsOf(tally.Rest[q]);
        spread[q] = CenteredProducts(n, x.Sum, x.Sum, x.Squares) +
                    CenteredProducts(n, x.Sum, y.Sum, tally.PointsTimesRest[q]);
        // A spread that passes neither test adds nothing to the sum and gets 0 below; a negative
        // one leaves Effective empty.
        if (IsPositive(-spread[q], n)) {
            weights[q].NegativeCovariance = true;
        } else if (IsPositive(spread[q], n)) {
            root_sum += std::sqrt(spread[q]);
        }
    }
    if (root_sum <= 0) {
        return weights;
    }
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        if (!weights[q].NegativeCovariance) {
            // Spreads of 9 and 1 have roots 3 and 1, so the shares are 75 and 25.
            weights[q].Effective =
                IsPositive(spread[q], n) ? 100 * std::sqrt(spread[q]) / root_sum : 0.0;
        }
    }
    return weights;
}

}  // namespace report::model
