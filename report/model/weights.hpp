// How much each question weighs in the raw score: as the key intends it
// (its share of the right answers) and as the attempts make it (its share
// of the score's spread). A question whose points go against the rest of
// the score weighs nothing in effect, and is marked so.
#pragma once

#include <array>
#include <optional>

#include "grading/grading.hpp"
#include "report/model/item_analysis.hpp"

namespace report::model {

struct QuestionWeight {
    // 100 x the question's right answers over all the quiz's right answers.
    double Intended = 0;
    // 100 x sqrt(cov(x, T)) over the sum of sqrt(cov(xj, T)) of the
    // questions whose covariance is not negative; empty for a question whose
    // covariance is negative (NegativeCovariance), or when fewer than two
    // attempts or no covariance at all leave nothing to share.
    std::optional<double> Effective;
    bool NegativeCovariance = false;
};

std::array<QuestionWeight, QuestionCount> WeightsOf(const ItemTally& tally);

}  // namespace report::model
