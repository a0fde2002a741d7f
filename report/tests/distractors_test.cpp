// The options' figures where they cannot all be computed: nobody, everybody,
// or a rest of the quiz without spread. The figures themselves are held to
// a second computation by distractors_check.py.
#include "report/model/distractors.hpp"

#include <gtest/gtest.h>

namespace report::model {

namespace {

struct Attempt {
    std::array<int, QuestionCount> HalfPoints{};
    std::array<DigitSet, QuestionCount> Digits{};
};

OptionAnalysis Analysed(const std::vector<Attempt>& attempts) {
    ItemTally items;
    ChoiceTally choices;
    for (const Attempt& attempt : attempts) {
        TallyAttempt(items, attempt.HalfPoints);
        TallyChoices(choices, attempt.HalfPoints, attempt.Digits);
    }
    return AnalyseOptions(items, choices);
}

// Question 1's answer 4 is right (+2 half points), answer 1 wrong (-1).
Attempt Took(DigitSet question1, int rest_half_points) {
    Attempt attempt;
    attempt.Digits[0] = question1;
    attempt.HalfPoints[0] = ((question1 & 0b1000U) != 0 ? 2 : 0) - ((question1 & 1U) != 0 ? 1 : 0);
    attempt.HalfPoints[1] = rest_half_points;
    return attempt;
}

TEST(Options, FiguresThatCannotBeComputedAreEmpty) {
    const OptionAnalysis none = Analysed({});
    EXPECT_EQ(none[0][3].Chose, 0U);
    EXPECT_FALSE(none[0][3].MeanChosen || none[0][3].MeanOthers || none[0][3].Correlation);
    EXPECT_TRUE(none[0][3].Right);
    EXPECT_FALSE(none[0][0].Right);

    // Everybody chose answer 4: no others to compare with.
    const OptionAnalysis all = Analysed({Took(0b1000, 4), Took(0b1000, 8)});
    EXPECT_EQ(all[0][3].Chose, 2U);
    EXPECT_DOUBLE_EQ(*all[0][3].MeanChosen, 3.0);
    EXPECT_FALSE(all[0][3].MeanOthers || all[0][3].Correlation);

    // The rest of the quiz the same for all: means, but no correlation.
    const OptionAnalysis flat = Analysed({Took(0b1000, 4), Took(0b0001, 4)});
    EXPECT_DOUBLE_EQ(*flat[0][0].MeanChosen, 2.0);
    EXPECT_DOUBLE_EQ(*flat[0][0].MeanOthers, 2.0);
    EXPECT_FALSE(flat[0][0].Correlation);
    EXPECT_FALSE(flat[0][0].Ambiguous);
}

TEST(Options, TheFlagLeansTheWrongWay) {
    // The strong (rest 10) choose wrong answer 1 with the right 4; the weak
    // (rest 0) the right one alone, then the other way round.
    const OptionAnalysis wrong_chosen_by_strong =
        Analysed({Took(0b1001, 10), Took(0b1001, 10), Took(0b1000, 0), Took(0b1000, 0)});
    EXPECT_DOUBLE_EQ(*wrong_chosen_by_strong[0][0].Correlation, 100);
    EXPECT_TRUE(wrong_chosen_by_strong[0][0].Ambiguous);
    EXPECT_FALSE(wrong_chosen_by_strong[0][3].Ambiguous);  // everybody: no correlation

    const OptionAnalysis right_avoided_by_strong =
        Analysed({Took(0b0001, 10), Took(0b0001, 10), Took(0b1000, 0), Took(0b1000, 0)});
    EXPECT_DOUBLE_EQ(*right_avoided_by_strong[0][3].Correlation, -100);
    EXPECT_TRUE(right_avoided_by_strong[0][3].Ambiguous);
    // The wrong answer they chose instead is flagged as well.
    EXPECT_TRUE(right_avoided_by_strong[0][0].Ambiguous);
}

}  // namespace

}  // namespace report::model
