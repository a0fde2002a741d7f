#include "report/submission.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Digit columns as a set: "13" -> the columns of 1 and 3, "x" -> other.
DigitSet Digits(std::string_view digits) {
    DigitSet set = 0;
    for (const char digit : digits) {
        set |= static_cast<DigitSet>(1u << DigitColumnOf(std::string_view(&digit, 1)));
    }
    return set;
}

FieldTable Submission(std::initializer_list<std::string> answers) {
    std::vector<std::string> values{"", "", "Dupont", "Jean", "3B"};
    values.insert(values.end(), answers);
    FieldTable table;
    LoadFieldTable(values, table);
    return table;
}

TEST(LoadFieldTable, ValuesByIndexAndNothingLeftOver) {
    FieldTable table;
    table[7].Name = "q2";
    LoadFieldTable(std::vector<std::string>{"a", "b", "c", "d", "e", "a014", "a021", "a023"},
                   table);
    EXPECT_EQ(table[5].Value, "a014");
    EXPECT_EQ(table[7].Value, "a023");
    EXPECT_EQ(table[7].Name, "");
    // A shorter visit after a longer one must not inherit its answers.
    LoadFieldTable(std::vector<std::string>{"a", "b", "c", "d", "e", "a014"}, table);
    EXPECT_EQ(table[5].Value, "a014");
    EXPECT_EQ(table[6].Value, "");
    EXPECT_EQ(table[7].Value, "");
}

struct AssessCase {
    const char* What;
    FieldTable Table;
    int MarkValue;
    // Question (1 to 13) -> digits tallied, for the questions that have any.
    std::vector<std::pair<int, std::string>> Given;
};

void PrintTo(const AssessCase& c, std::ostream* os) {
    *os << c.What;
}

class AssessTest : public testing::TestWithParam<AssessCase> {};

TEST_P(AssessTest, MarkAndTalliedAnswersFollowTheGrading) {
    const AssessCase& c = GetParam();
    const Assessment assessment = AssessSubmission(c.Table);
    ASSERT_TRUE(assessment.Graded) << c.What;
    EXPECT_EQ(assessment.Result.MarkValue, c.MarkValue) << c.What;
    std::array<DigitSet, QuestionCount> expected{};
    for (const auto& [question, digits] : c.Given) {
        expected[static_cast<std::size_t>(question - 1)] = Digits(digits);
    }
    EXPECT_EQ(assessment.DigitsGiven, expected) << c.What;
}

INSTANTIATE_TEST_SUITE_P(
    Submissions, AssessTest,
    testing::Values(
        AssessCase{
            "all right",
            Submission({"a014", "a021", "a023", "a031", "a036", "a042", "a045", "a053", "a063",
                        "a072", "a082", "a092", "a094", "a103", "a105", "a112", "a123", "a134"}),
            21,
            {{1, "4"},
             {2, "13"},
             {3, "16"},
             {4, "25"},
             {5, "3"},
             {6, "3"},
             {7, "2"},
             {8, "2"},
             {9, "24"},
             {10, "35"},
             {11, "2"},
             {12, "3"},
             {13, "4"}}},
        AssessCase{"nothing answered", Submission({}), 0, {}},
        // Grading stops at the first answer out of order: what follows it
        // scores nothing, and is not counted as given either.
        AssessCase{
            "out of order", Submission({"a014", "a031", "a021", "a134"}), 2, {{1, "4"}, {3, "1"}}},
        AssessCase{"question 13 right after 12, then again",
                   Submission({"a123", "a134", "a131"}),
                   2,
                   {{12, "3"}, {13, "4"}}},
        AssessCase{"a repeated answer is one student for that digit",
                   Submission({"a014", "a014", "a012"}),
                   2,
                   {{1, "24"}}},
        AssessCase{"other characters and a missing digit",
                   Submission({"a01x", "a02", "a029", "a031"}),
                   1,
                   {{1, "x"}, {2, "xx"}, {3, "1"}}},
        // Past the end of the walk a value is never read, so it cannot spoil
        // the mark.
        AssessCase{"unreadable number beyond the walk",
                   Submission({"a014", "a001", "axx1"}),
                   1,
                   {{1, "4"}}}));

TEST(AssessSubmission, UnreadableQuestionNumberGivesNoMarkAndSaysWhere) {
    const Assessment assessment = AssessSubmission(Submission({"a014", "a021", "ax91"}));
    EXPECT_FALSE(assessment.Graded);
    EXPECT_NE(assessment.NoMarkReason.find("\"ax91\""), std::string::npos)
        << assessment.NoMarkReason;
    EXPECT_NE(assessment.NoMarkReason.find("field 7"), std::string::npos)
        << assessment.NoMarkReason;
}

TEST(IsFullyRight, EveryRightAnswerAndNoWrongOne) {
    struct Case {
        int Question;
        const char* Given;
        bool FullyRight;
    };
    const Case cases[] = {
        {2, "13", true},  {2, "1", false}, {2, "123", false}, {2, "13x", true},
        {1, "4", true},   {1, "", false},  {1, "49", true},   {7, "12", true},
        {7, "23", false}, {13, "4", true}, {4, "25", true},   {4, "258", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFullyRight(c.Question, Digits(c.Given)), c.FullyRight)
            << "question " << c.Question << " given " << c.Given;
    }
}

TEST(RightDigits, TheAnswerKeyOfTheGrading) {
    const char* right[] = {"4", "13", "16", "25", "3", "3", "2", "2", "24", "35", "2", "3", "4"};
    for (int question = 1; question <= QuestionCount; ++question) {
        EXPECT_EQ(RightDigits(question), Digits(right[question - 1])) << "question " << question;
    }
}

}  // namespace
