// The item analysis figures against small cases worked by hand.
#include "report/model/item_analysis.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace report {

namespace {

using Points = std::array<int, QuestionCount>;  // half points of questions 1 to 13

model::ItemTally TallyOf(const std::vector<Points>& attempts) {
    model::ItemTally tally;
    for (const Points& points : attempts) {
        model::TallyAttempt(tally, points);
    }
    return tally;
}

// Question 1 and 2 scored, the others left unanswered: points (x1, x2) in
// half points.
Points TwoQuestions(int x1, int x2) {
    Points points{};
    points[0] = x1;
    points[1] = x2;
    return points;
}

const std::optional<double> None;

void ExpectFigure(const std::optional<double>& figure, const std::optional<double>& expected,
                  const std::string& what) {
    ASSERT_EQ(figure.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*figure, *expected, 1e-3) << what;
    }
}

struct QuestionCase {
    std::size_t Question;  // from 1
    std::optional<double> Facility, Spread, Discrimination, Efficiency;
    bool Review;
};

struct ScoreCase {
    std::optional<double> Mean, Median, Deviation, Skewness, Kurtosis, Consistency, ErrorRatio,
        StandardError;
};

struct AnalysisCase {
    const char* Name;
    std::vector<Points> Attempts;
    std::vector<QuestionCase> Questions;
    ScoreCase Score;
};

// Four attempts, in points (question 1 has one right answer, question 2
// two):
//   x1 = 1, 1, 0, -0.5   x2 = 2, 1, 1, 0   T = 3, 2, 1, -0.5
// Question 1: mean 0.375, facility 37.5; squared deviations sum to 1.6875,
// variance 0.5625, sd 0.75 (75 % of its most). Its rest y1 is x2 (mean 1,
// squared deviations 2); the products of deviations sum to
// 0.625 * 1 + (-0.875)(-1) = 1.5, correlation 1.5 / sqrt(1.6875 * 2) =
// 0.8165. Sorted and paired, (-0.5, 0, 1, 1) with (0, 1, 1, 2) give
// 0 + 0 + 1 + 2 = 3, less 4 * 0.375 * 1 = 1.5: the most the covariance
// could be is what it is, efficiency 100. Question 2 mirrors it: facility
// 1 / 2 = 50, sd sqrt(2/3) = 0.8165 (40.8 % of 2), the same 81.6 and 100.
// The unanswered questions have no spread: no discrimination, no
// efficiency, and no flag.
// T: mean 1.375, median (1 + 2) / 2 = 1.5; deviations 1.625, 0.625,
// -0.375, -1.875: m2 = 6.6875 / 4, m3 = -2.109375 / 4, m4 = 19.5048828 / 4;
// k2 = 4/3 m2 = 2.2292 (sd 1.4930), k3 = 16/6 m3 = -1.40625, skewness
// k3 / k2^1.5 = -0.4225; k4 = 16 (5 m4 - 9 m2^2) / 6 = -2.0677, excess
// kurtosis k4 / k2^2 = -0.4161. Consistency 100 * 13/12 * (1 - (0.5625 +
// 0.6667) / 2.2292) = 48.598; error ratio 100 * sqrt(1 - 0.48598) = 71.695;
// standard error 71.695 * 1.4930 / 100 = 1.0704.
const AnalysisCase WorkedFour{
    "four attempts, two questions answered",
    {TwoQuestions(2, 4), TwoQuestions(2, 2), TwoQuestions(0, 2), TwoQuestions(-1, 0)},
    {{1, 37.5, 75.0, 81.650, 100.0, false},
     {2, 50.0, 40.825, 81.650, 100.0, false},
     {7, 0.0, 0.0, None, None, false}},
    {1.375, 1.5, 1.4930, -0.42252, -0.41611, 48.598, 71.695, 1.07044}};

// Three attempts: x1 = 1, 0, 0 and x2 = 0, 2, 1 (points), so T = 1, 2, 1.
// Question 1 against its rest x2: deviations (2/3, -1/3, -1/3) and
// (-1, 1, 0), products summing to -1; correlation -1 / sqrt(6/9 * 2) =
// -0.866; sorted, (0, 0, 1) with (0, 1, 2) give 2 - 3 * (1/3) * 1 = 1, so
// efficiency -1 / 1 = -100: the better students miss it, a question to
// review. Facility 33.3, sd sqrt(1/3) = 57.7 % of 1.
// Question 2 (most 2): facility 50, sd 1 (50 %); against x1 the same -86.6;
// sorted, (0, 1, 2) with (0, 0, 1) give 2 - 1 = 1: efficiency -100.
// T: mean 4/3, median 1, sd sqrt(1/3) = 0.577; deviations (-1/3, 2/3,
// -1/3): m3 = (-1/27 + 8/27 - 1/27) / 3 = 2/27, k2 = 1/3, k3 = 9/2 * 2/27 =
// 1/3, skewness (1/3) / (1/3)^1.5 = sqrt(3) = 1.732; three attempts give no
// kurtosis. Consistency 13/12 * (1 - (1/3 + 1) / (1/3)) < 0: -325.0, error
// ratio sqrt(4.25) = 206.2, standard error 2.062 * 0.577 = 1.190.
const AnalysisCase AgainstTheRest{
    "a question the better students miss",
    {TwoQuestions(2, 0), TwoQuestions(0, 4), TwoQuestions(0, 2)},
    {{1, 33.333, 57.735, -86.603, -100.0, true}, {2, 50.0, 50.0, -86.603, -100.0, true}},
    {1.3333, 1.0, 0.57735, 1.73205, None, -325.0, 206.155, 1.19024}};

// Every question right on one attempt, none answered on the other: each
// moves with the others alike (equal spread in half points once scaled),
// which is as consistent as a quiz gets. Each question's sd is half its
// points, sqrt(x^2 / 2); T = 18 and 0, mean 9, median 9, sd sqrt(162) =
// 12.73. The five questions with two right answers weigh twice the others:
// the variances are 1/2 (x = 1 or 0) and 2 (x = 2 or 0), summing to
// 8 * 1/2 + 5 * 2 = 14, and var(T) = 162:
// 100 * 13/12 * (1 - 14/162) = 98.97, error ratio sqrt(1 - 0.9897) = 10.14,
// standard error 10.14 * 12.728 / 100 = 1.291. Each question correlates
// fully with the rest (100), and pairs sorted alike: efficiency 100.
const AnalysisCase AllOrNothing{
    "all right or nothing",
    {Points{2, 4, 4, 4, 2, 2, 2, 2, 4, 4, 2, 2, 2}, Points{}},
    {{1, 50.0, 70.711, 100.0, 100.0, false}, {13, 50.0, 70.711, 100.0, 100.0, false}},
    {9.0, 9.0, 12.728, None, None, 98.9712, 10.1430, 1.29101}};

// Every question worth one right answer and both attempts alike in their
// spread: the consistency is exactly 100 (any rounding above it is taken
// as 100), and the error ratio and standard error 0.
const AnalysisCase PerfectlyConsistent{"every question moves alike",
                                       {Points{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, Points{}},
                                       {{5, 50.0, 70.711, 100.0, 100.0, false}},
                                       {6.5, 6.5, 9.1924, None, None, 100.0, 0.0, 0.0}};

// Fewer than two attempts, or no spread at all: what cannot be computed is
// empty, never a NaN.
const AnalysisCase NoAttempt{"no attempt", {}, {{1, None, None, None, None, false}}, {}};
const AnalysisCase OneAttempt{
    "one attempt",
    {TwoQuestions(2, 3)},
    {{1, 100.0, None, None, None, false}, {2, 75.0, None, None, None, false}},
    {2.5, 2.5, None, None, None, None, None, None}};
const AnalysisCase AllAlike{"three attempts alike",
                            {TwoQuestions(2, 3), TwoQuestions(2, 3), TwoQuestions(2, 3)},
                            {{1, 100.0, 0.0, None, None, false}, {2, 75.0, 0.0, None, None, false}},
                            {2.5, 2.5, 0.0, None, None, None, None, None}};

class ItemAnalysisCases : public testing::TestWithParam<AnalysisCase> {};

TEST_P(ItemAnalysisCases, FiguresAsWorkedByHand) {
    const AnalysisCase& c = GetParam();
    const model::ItemAnalysis analysis = model::AnalyseItems(TallyOf(c.Attempts));
    EXPECT_EQ(analysis.Counted, c.Attempts.size());
    for (const QuestionCase& q : c.Questions) {
        const model::QuestionFigures& figures = analysis.Questions[q.Question - 1];
        const std::string what = "question " + std::to_string(q.Question);
        ExpectFigure(figures.Facility, q.Facility, what + " facility");
        ExpectFigure(figures.Spread, q.Spread, what + " sd");
        ExpectFigure(figures.Discrimination, q.Discrimination, what + " discrimination");
        ExpectFigure(figures.Efficiency, q.Efficiency, what + " efficiency");
        EXPECT_EQ(figures.Review, q.Review) << what;
    }
    const ScoreCase& s = c.Score;
    ExpectFigure(analysis.Mean, s.Mean, "mean");
    ExpectFigure(analysis.Median, s.Median, "median");
    ExpectFigure(analysis.Deviation, s.Deviation, "sd");
    ExpectFigure(analysis.Skewness, s.Skewness, "skewness");
    ExpectFigure(analysis.Kurtosis, s.Kurtosis, "kurtosis");
    ExpectFigure(analysis.Consistency, s.Consistency, "consistency");
    ExpectFigure(analysis.ErrorRatio, s.ErrorRatio, "error ratio");
    ExpectFigure(analysis.StandardError, s.StandardError, "standard error");
}

INSTANTIATE_TEST_SUITE_P(Worked, ItemAnalysisCases,
                         testing::Values(WorkedFour, AgainstTheRest, AllOrNothing,
                                         PerfectlyConsistent, NoAttempt, OneAttempt, AllAlike),
                         [](const testing::TestParamInfo<AnalysisCase>& param) {
                             std::string name;
                             for (const char* c = param.param.Name; *c != '\0'; ++c) {
                                 name +=
                                     std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
                             }
                             return name;
                         });

// The review flag at its floor: a discrimination just below 30 flags, 30
// itself and just above do not. Question 1 against its rest, question 2
// (and the reverse: the same correlation). With a positive covariance the
// efficiency is at least the discrimination (the covariance of the sorted
// pairs is at most the product of the standard deviations), so here it is
// above its floor of 15 and the discrimination alone decides.
//   x1 = -0.5, -0.5, -0.5, 0 and x2 = -1, 0, 1, 0.5: sums of centred
//   products xx = 0.1875, yy = 2.1875, xy = 0.1875, r = 0.29277;
//   x1 = -0.5, -0.5, -0.5, 0, 0, 0.5 and x2 = -1, 0.5, 1.5, -1, 1.5, 1.5:
//   xx = 5/6, yy = 7.5, xy = 0.75, r = 0.75 / sqrt(6.25) = 0.3 exactly;
//   x1 = -0.5, -0.5, -0.5, 0 and x2 = -1, -0.5, 2, 1: xx = 0.1875,
//   yy = 5.6875, xy = 0.3125, r = 0.30261.
TEST(ItemAnalysis, ReviewFlagAtTheDiscriminationFloor) {
    struct FloorCase {
        const char* Name;
        std::vector<Points> Attempts;
        double Discrimination;
        bool Review;
    };
    const std::vector<FloorCase> cases{
        {"29.3",
         {TwoQuestions(-1, -2), TwoQuestions(-1, 0), TwoQuestions(-1, 2), TwoQuestions(0, 1)},
         29.277,
         true},
        {"30",
         {TwoQuestions(-1, -2), TwoQuestions(-1, 1), TwoQuestions(-1, 3), TwoQuestions(0, -2),
          TwoQuestions(0, 3), TwoQuestions(1, 3)},
         30.0,
         false},
        {"30.3",
         {TwoQuestions(-1, -2), TwoQuestions(-1, -1), TwoQuestions(-1, 4), TwoQuestions(0, 2)},
         30.261,
         false},
    };
    for (const FloorCase& c : cases) {
        const model::ItemAnalysis analysis = model::AnalyseItems(TallyOf(c.Attempts));
        for (std::size_t q = 0; q < 2; ++q) {
            const model::QuestionFigures& figures = analysis.Questions[q];
            const std::string what = std::string(c.Name) + ", question " + std::to_string(q + 1);
            ExpectFigure(figures.Discrimination, c.Discrimination, what);
            ASSERT_TRUE(figures.Efficiency.has_value()) << what;
            EXPECT_GE(*figures.Efficiency, *figures.Discrimination) << what;
            EXPECT_EQ(figures.Review, c.Review) << what;
        }
    }
}

TEST(ItemAnalysis, TinySpreadOfLargeScoresKeepsItsDigits) {
    // A million attempts at 150 points and one at 149.5 (question 1 alone):
    // the sum of squares and the square of the sum over n differ by about
    // one, and the square of the sum (9e16 in half points squared) is past
    // the whole numbers a double holds exactly, so subtracting the two in
    // floating point loses the variance's digits. It is 1 / (n + 1) in half
    // points squared: the sd, in points, sqrt(1 / 1000001) / 2.
    model::ItemTally tally;
    constexpr int Many = 1000000;
    for (int k = 0; k < Many; ++k) {
        model::TallyAttempt(tally, TwoQuestions(300, 0));
    }
    model::TallyAttempt(tally, TwoQuestions(299, 0));
    const model::ItemAnalysis analysis = model::AnalyseItems(tally);
    ASSERT_TRUE(analysis.Deviation);
    EXPECT_NEAR(*analysis.Deviation / (std::sqrt(1.0 / (Many + 1)) / 2), 1.0, 1e-9);
    ASSERT_TRUE(analysis.Questions[0].Spread);
    EXPECT_NEAR(*analysis.Questions[0].Spread / (100 * std::sqrt(1.0 / (Many + 1)) / 2), 1.0, 1e-9);
}

TEST(ItemAnalysis, FigureText) {
    const std::optional<double> nan = std::nan("");
    struct Case {
        std::optional<double> Figure;
        char Separator;
        const char* Text;
    };
    const Case cases[] = {
        {72.5, '.', "72.5"},        {12.34, ',', "12,3"},  {-86.6025, '.', "-86.6"},
        {-0.04, '.', "0.0"},        {99.96, '.', "100.0"}, {std::nullopt, '.', "\xE2\x80\x93"},
        {nan, '.', "\xE2\x80\x93"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model::FigureText(c.Figure, c.Separator, "\xE2\x80\x93"), c.Text);
    }
}

TEST(ItemAnalysis, HalfPointsText) {
    const std::pair<int, const char*> cases[] = {
        {0, "0.0"}, {1, "0.5"}, {3, "1.5"}, {4, "2.0"}, {-1, "-0.5"}, {-4, "-2.0"}, {-3, "-1.5"}};
    for (const auto& [half_points, text] : cases) {
        EXPECT_EQ(model::HalfPointsText(half_points), text) << half_points;
    }
}

}  // namespace

}  // namespace report
