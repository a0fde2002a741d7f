#include "report/model/submission.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace report {

namespace {

// Digit columns as a set: "13" -> the columns of 1 and 3, "x" -> other.
DigitSet Digits(std::string_view digits) {
    DigitSet set = 0;
    for (const char digit : digits) {
        set |= static_cast<DigitSet>(1u << DigitColumnOf(std::string_view(&digit, 1)));
    }
    return set;
}

FieldTable Submission(const std::vector<std::string>& answers) {
    std::vector<std::string> values{"", "", "Dupont", "Jean", "3B"};
    values.insert(values.end(), answers.begin(), answers.end());
    FieldTable table;
    for (std::size_t k = 0; k < values.size(); ++k) {
        table[k].Value = values[k];
    }
    return table;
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
    const model::Assessment assessment = model::AssessSubmission(c.Table);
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
    const model::Assessment assessment =
        model::AssessSubmission(Submission({"a014", "a021", "ax91"}));
    EXPECT_FALSE(assessment.Graded);
    EXPECT_NE(assessment.NoMarkReason.find("\"ax91\""), std::string::npos)
        << assessment.NoMarkReason;
    EXPECT_NE(assessment.NoMarkReason.find("field 7"), std::string::npos)
        << assessment.NoMarkReason;
}

// The answer texts of the CSV file: the digits each question took, in the
// order given, joined by spaces, whether or not the visit has a mark.
TEST(AppendAnswersGiven, TheDigitsEachQuestionTookJoinedBySpaces) {
    struct Case {
        const char* What;
        std::vector<std::string> Answers;
        std::vector<std::pair<int, std::string>> Texts;  // the questions with any text
    };
    const std::vector<Case> cases{
        {"in order, one question twice",
         {"a014", "a021", "a023", "a134"},
         {{1, "4"}, {2, "1 3"}, {13, "4"}}},
        {"the order given, repeats kept", {"a023", "a021", "a023"}, {{2, "3 1 3"}}},
        // A value too short for a digit still belongs to its question: it
        // adds nothing before the first digit, a space after one.
        {"short values", {"a01", "a014", "a01", "a02", "a029"}, {{1, "4 "}, {2, "9"}}},
        {"any byte as the digit", {"a01\"", "a01&#65;"}, {{1, "\" &"}}},
        {"the walk ends at the first answer out of order",
         {"a014", "a031", "a021"},
         {{1, "4"}, {3, "1"}}},
        // No mark: the answers taken before the unreadable number are kept.
        {"no mark", {"a014", "a021", "ax91", "a031"}, {{1, "4"}, {2, "1"}}},
    };
    for (const Case& c : cases) {
        const FieldTable table = Submission(c.Answers);
        const std::array<std::string_view, FieldTableSize> values = ValuesOf(table);
        const model::Assessment assessment = model::AssessSubmission(table);
        for (int question = 1; question <= QuestionCount; ++question) {
            std::string expected;
            for (const auto& [number, text] : c.Texts) {
                if (number == question) {
                    expected = text;
                }
            }
            std::string text = "before:";
            model::AppendAnswersGiven(text, values, assessment, question);
            EXPECT_EQ(text, "before:" + expected) << c.What << ", question " << question;
        }
    }
}

bool SameAssessment(const model::Assessment& a, const model::Assessment& b) {
    return a.Graded == b.Graded && a.Result.RawHalfPoints == b.Result.RawHalfPoints &&
           a.Result.MarkValue == b.Result.MarkValue && a.NoMarkReason == b.NoMarkReason &&
           a.DigitsGiven == b.DigitsGiven && a.AnswerBegin == b.AnswerBegin &&
           a.HalfPoints == b.HalfPoints;
}

// The report assesses every visit into one assessment: nothing of the visit
// before may show through, whatever the two were (marked or not, longer or
// shorter).
TEST(AssessSubmission, OneAssessmentReusedHoldsOnlyTheLastVisit) {
    const std::vector<std::vector<std::string>> visits{
        {"a014", "a021", "a023", "a031", "a134"}, {"a014", "a021", "ax91"}, {"a012"}, {},
        {"a013", "a02", "a123", "a131"},
    };
    model::Assessment reused;
    for (const std::vector<std::string>& before : visits) {
        for (const std::vector<std::string>& visit : visits) {
            std::vector<std::string_view> values{"q", "", "Dupont", "Jean", "3B"};
            values.insert(values.end(), before.begin(), before.end());
            model::AssessSubmission(values, reused);
            values.resize(FirstAnswerIndex);
            values.insert(values.end(), visit.begin(), visit.end());
            model::AssessSubmission(values, reused);
            const FieldTable table = Submission(visit);
            EXPECT_TRUE(SameAssessment(reused, model::AssessSubmission(table)))
                << before.size() << " answers, then " << visit.size();
        }
    }
}

TEST(FormValuesOf, TheFieldsAfterTheDateAndAddressAtMostATable) {
    const std::vector<std::string_view> visit{"* d", "10.0.0.1", "q", "", "Dupont"};
    const std::span<const std::string_view> values = model::FormValuesOf(visit);
    ASSERT_EQ(values.size(), 3U);
    EXPECT_EQ(model::FormValue(values, QuizNameIndex), "q");
    EXPECT_EQ(model::FormValue(values, LastNameIndex), "Dupont");
    // Entries the line did not reach are empty, as in the form's table.
    EXPECT_EQ(model::FormValue(values, FurtherFieldIndex), "");
    EXPECT_TRUE(model::FormValuesOf(std::vector<std::string_view>{"* d"}).empty());
    const std::vector<std::string_view> longest(VisitLeadFields + FieldTableSize + 1, "x");
    EXPECT_EQ(model::FormValuesOf(longest).size(), FieldTableSize);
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
        EXPECT_EQ(model::IsFullyRight(c.Question, Digits(c.Given)), c.FullyRight)
            << "question " << c.Question << " given " << c.Given;
    }
}

TEST(RightDigits, TheAnswerKeyOfTheGrading) {
    const char* right[] = {"4", "13", "16", "25", "3", "3", "2", "2", "24", "35", "2", "3", "4"};
    for (int question = 1; question <= QuestionCount; ++question) {
        EXPECT_EQ(model::RightDigits(question), Digits(right[question - 1]))
            << "question " << question;
    }
}

}  // namespace

}  // namespace report
