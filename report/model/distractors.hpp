// Who chose each option of a question, and how they did on the rest of the
// quiz: the signal of a badly worded question that facility and
// discrimination only hint at. A wrong option that the stronger students
// choose more than the weaker ones, or a right one that they avoid, is
// flagged "ambiguous option?".
//
// Over the same attempts as the item analysis (the counted ones with a
// mark), with the same rest of the quiz: y = T - x, the raw score without
// the question's own points, in half points. An option is chosen when the
// grading counted its answer digit for the question (as the answers table
// counts it). Only sums are kept: memory never grows with the attempts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "grading/grading.hpp"
#include "report/model/item_analysis.hpp"

namespace report::model {

struct ChoiceTally {
    // By question and digit column: how many chose it, and the sum of
    // their rest-of-quiz scores, in half points.
    std::array<std::array<std::uint64_t, DigitColumns>, QuestionCount> Chose{};
    std::array<std::array<std::int64_t, DigitColumns>, QuestionCount> RestOfChoosers{};
};

// Counts one attempt with a mark: its questions' half points and the
// digits the grading took for each.
void TallyChoices(ChoiceTally& tally, const std::array<int, QuestionCount>& half_points,
                  const std::array<DigitSet, QuestionCount>& digits);

// How far the correlation of choosing an option with the rest of the quiz
// (100 x the point-biserial) must lean the wrong way to flag it: above
// +AmbiguityFloor for a wrong option, below -AmbiguityFloor for a right
// one. Small leanings are the noise of a class-sized sample.
constexpr double AmbiguityFloor = 20;

struct OptionFigures {
    std::uint64_t Chose = 0;
    std::optional<double> MeanChosen;   // the rest of the quiz, in points, of those who chose it
    std::optional<double> MeanOthers;   // and of those who did not
    std::optional<double> Correlation;  // 100 x the point-biserial correlation
    bool Right = false;                 // a right answer of the key
    bool Ambiguous = false;
};

using OptionAnalysis = std::array<std::array<OptionFigures, DigitColumns>, QuestionCount>;

// items gives the attempts and each question's rest-of-quiz sums; choices
// must have counted the very same attempts.
OptionAnalysis AnalyseOptions(const ItemTally& items, const ChoiceTally& choices);

}  // namespace report::model
