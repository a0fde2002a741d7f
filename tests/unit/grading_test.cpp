#include <gtest/gtest.h>

#include <ostream>

#include <initializer_list>
#include <string>
#include <vector>

#include "grading/grading.hpp"
#include "platform/run_error.hpp"

namespace {

FieldTable Answers(std::initializer_list<std::string> values) {
    FieldTable table;
    std::size_t index = FirstAnswerIndex;
    for (const std::string& value : values) {
        table[index++].Value = value;
    }
    return table;
}

// The 18 right answers, in question order, question 13 last.
const std::vector<std::string> AllRight{"a014", "a021", "a023", "a031", "a036", "a042",
                                        "a045", "a053", "a063", "a072", "a082", "a092",
                                        "a094", "a103", "a105", "a112", "a123", "a134"};

FieldTable AllRightWith(std::size_t insert_at, std::initializer_list<std::string> extra) {
    std::vector<std::string> values = AllRight;
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(insert_at), extra);
    FieldTable table;
    for (std::size_t k = 0; k < values.size(); ++k) {
        table[FirstAnswerIndex + k].Value = values[k];
    }
    return table;
}

struct GradeCase {
    const char* What;
    FieldTable Table;
    int RawHalfPoints;
    int MarkValue;
};
void PrintTo(const GradeCase& c, std::ostream* os) {
    *os << c.What;
}

class GradeTest : public testing::TestWithParam<GradeCase> {};

TEST_P(GradeTest, ScoresAndRounds) {
    const Grade grade = GradeAnswerFields(GetParam().Table);
    EXPECT_EQ(grade.RawHalfPoints, GetParam().RawHalfPoints) << GetParam().What;
    EXPECT_EQ(grade.MarkValue, GetParam().MarkValue) << GetParam().What;
}

INSTANTIATE_TEST_SUITE_P(
    Submissions, GradeTest,
    testing::Values(
        GradeCase{"all right", AllRightWith(0, {}), 36, 21},
        GradeCase{"one wrong added", AllRightWith(1, {"a013"}), 35, 21},
        GradeCase{"two wrong added", AllRightWith(1, {"a013", "a012"}), 34, 20},
        GradeCase{"wrong outweighs right", Answers({"a011", "a012", "a013", "a022"}), -4, 0},
        GradeCase{"nothing answered", Answers({}), 0, 0},
        GradeCase{"question 0 first", Answers({"a001", "a014"}), 0, 0},
        GradeCase{"question 99 first", Answers({"a991", "a014"}), 0, 0},
        GradeCase{"question 2 with 1, 2, 3", Answers({"a021", "a022", "a023"}), 3, 2},
        GradeCase{"digit 1 scores nothing for 7 and 10", Answers({"a071", "a101", "a123"}), 2, 1},
        GradeCase{"digits outside the key pass", Answers({"a019", "a010", "a01x", "a021"}), 2, 1},
        GradeCase{"question 13 twice", Answers({"a134", "a134"}), 2, 1},
        GradeCase{"order 1, 3, 2 stops at 2", Answers({"a014", "a031", "a021", "a134"}), 4, 2},
        GradeCase{"question 13 alone at entry 5", Answers({"a134"}), 2, 1},
        GradeCase{"blank, plus and dollar numbers", Answers({"a 53", "a+63", "a$A3"}), 6, 4},
        GradeCase{"three characters match and score nothing", Answers({"a01", "a014"}), 2, 1},
        GradeCase{"short values end the walk quietly", Answers({"a014", "a0", ""}), 2, 1},
        GradeCase{"after question 12 a field numbered 13 scores", Answers({"a123", "x134"}), 4, 2},
        GradeCase{"after question 12 any other number scores nothing", Answers({"a123", "x054"}), 2,
                  1}));

TEST(GradeRounding, TellingValues) {
    // raw score (in half points) -> mark, from the rounding table
    const std::pair<int, int> cases[] = {{-1, 0},  {1, 1},   {5, 3},   {6, 4},
                                         {22, 13}, {34, 20}, {35, 21}, {36, 21}};
    for (const auto& [halves, mark] : cases) {
        // Question 2 takes any number of answers: right ones (+2) and one
        // wrong one (-1) make up any count of half points.
        FieldTable table;
        std::size_t index = FirstAnswerIndex;
        int remaining = halves;
        while (remaining >= 2) {
            table[index++].Value = "a021";
            remaining -= 2;
        }
        if (remaining == 1) {
            table[index++].Value = "a021";
            table[index++].Value = "a022";
        }
        if (remaining < 0) {
            table[index++].Value = "a022";
        }
        EXPECT_EQ(GradeAnswerFields(table).MarkValue, mark) << halves << " half points";
    }
}

TEST(GradeErrors, UnreadableNumberAtAReachedEntryRaises) {
    for (const char* value : {"aXY1", "a  1", "a5 1", "a+ 1", "a$ 1", "a$G1"}) {
        EXPECT_THROW(GradeAnswerFields(Answers({"a014", value})), platform::ConversionError)
            << value;
    }
}

TEST(GradeErrors, EntriesBeyondTheRunAreNeverRead) {
    EXPECT_EQ(GradeAnswerFields(Answers({"a014", "a991", "aXY1"})).MarkValue, 1);
}

TEST(GradeLimits, EveryEntryScoringRunsPastTheTableWithoutError) {
    FieldTable table;
    for (std::size_t k = FirstAnswerIndex; k < table.size(); ++k) {
        table[k].Value = "a021";
    }
    const Grade grade = GradeAnswerFields(table);
    EXPECT_EQ(grade.RawHalfPoints, 2 * 196);
    EXPECT_EQ(grade.MarkValue, 231);
}

struct MarkCase {
    int MarkValue;
    char Separator;
    const char* Text;
};

TEST(MarkText, FixedAndExponentForms) {
    const MarkCase cases[] = {{0, ',', "0,0"},     {13, ',', "13,0"},   {13, '.', "13.0"},
                              {21, '.', "21.0"},   {99, ',', "99,0"},   {100, ',', "1E2"},
                              {104, '.', "1E2"},   {105, ',', "1,1E2"}, {110, '.', "1.1E2"},
                              {231, ',', "2,3E2"}, {995, '.', "1E3"}};
    for (const MarkCase& c : cases) {
        EXPECT_EQ(MarkText(c.MarkValue, c.Separator), c.Text) << c.MarkValue;
    }
}

TEST(MarkText, SeparatorFromSettings) {
    EXPECT_EQ(DecimalSeparatorFrom(","), ',');
    EXPECT_EQ(DecimalSeparatorFrom("."), '.');
    EXPECT_EQ(DecimalSeparatorFrom(""), '.');
    EXPECT_EQ(DecimalSeparatorFrom(",,"), '.');
}

TEST(GradeAnswers, AllRightUnderBothSeparators) {
    const FieldTable table = AllRightWith(0, {});
    EXPECT_EQ(GradeAnswers(table, ','), "21,0");
    EXPECT_EQ(GradeAnswers(table, '.'), "21.0");
}

}  // namespace
