/*
 * Checks the way from a table of submitted fields to the text of a mark. WalkAnswers reads the
 * entries from FirstAnswerIndex on, GradeOf turns that walk into a raw score and a rounded mark,
 * and GradeAnswers gives the mark as text. In "a014" the second and third characters are the
 * question number and the fourth is the answer. Questions 1 to 12 each take, in turn, the run of
 * entries bearing their number, and question 13 takes one at most. A number that cannot be read,
 * once reached, leaves no grade at all.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "grading/grading.hpp"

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
    // An extra answer has to land beside those of its own question, since an entry out of order
    // stops the walk. Position 1 puts "a013" between "a014" and "a021", still inside question 1's
    // run.
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(insert_at), extra);
    FieldTable table;
    for (std::size_t k = 0; k < values.size(); ++k) {
        table[FirstAnswerIndex + k].Value = values[k];
    }
    return table;
}

// The grade of a table whose question numbers all read.
Grade GradeOfTable(const FieldTable& table) {
    const std::optional<Grade> grade = GradeOf(WalkAnswers(table));
    // ASSERT_TRUE works only in functions returning void, so a missing grade is reported here and
    // an empty one returned, which lets the caller's own comparisons run.
    EXPECT_TRUE(grade.has_value());
    return grade.value_or(Grade{});
}

struct GradeCase {
    const char* What;
    FieldTable Table;
    int RawHalfPoints;
    int MarkValue;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GradeCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const GradeCase& c, std::ostream* os) {
    *os << c.What;
}

class GradeTest : public testing::TestWithParam<GradeCase> {};

TEST_P(GradeTest, ScoresAndRounds) {
    const Grade grade = GradeOfTable(GetParam().Table);
    EXPECT_EQ(grade.RawHalfPoints, GetParam().RawHalfPoints) << GetParam().What;
    EXPECT_EQ(grade.MarkValue, GetParam().MarkValue) << GetParam().What;
}

// A right answer adds 2 half points and a wrong one takes 1 away; an answer digit outside the key
// changes nothing. Question 2 with 1, 2 and 3 thus gives 2 - 1 + 2 = 3. In the order 1, 3, 2 the
// entry for question 2 comes after its turn, so nothing past it counts and the score is 4. In
// "a$A3" the dollar marks a hexadecimal number, question 10.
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

// These marks fit the half points times 10 / 17, rounded to the nearest whole number, with
// negative scores giving 0: 22 gives 12.94, so 13, and 5 gives 2.94, so 3.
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
        // An odd half point is made of one right and one wrong answer, 2 - 1. For 5 the loop adds
        // two right answers and this adds the last pair: 4 + 1.
        if (remaining == 1) {
            table[index++].Value = "a021";
            table[index++].Value = "a022";
        }
        if (remaining < 0) {
            table[index++].Value = "a022";
        }
        EXPECT_EQ(GradeOfTable(table).MarkValue, mark) << halves << " half points";
    }
}

TEST(GradeErrors, UnreadableNumberAtAReachedEntryLeavesNoMark) {
    // The bad value sits in the second entry, which question 1 reads while looking for more
    // answers after "a014". A blank before a digit is accepted elsewhere, as in "a 53", but not
    // after one.
    for (const char* value : {"aXY1", "a  1", "a5 1", "a+ 1", "a$ 1", "a$G1"}) {
        const AnswerWalk walk = WalkAnswers(Answers({"a014", value}));
        EXPECT_EQ(walk.Unreadable, FirstAnswerIndex + 1) << value;
        EXPECT_FALSE(GradeOf(walk).has_value()) << value;
        EXPECT_FALSE(GradeAnswers(walk, '.').has_value()) << value;
    }
}

TEST(GradeErrors, EntriesBeyondTheRunAreNeverRead) {
    // No question is numbered 99, so every later turn looks at that same entry and moves no
    // further; "aXY1" behind it is not reached and cannot spoil the grade.
    const AnswerWalk walk = WalkAnswers(Answers({"a014", "a991", "aXY1"}));
    EXPECT_FALSE(walk.Unreadable.has_value());
    EXPECT_EQ(GradeOfTable(Answers({"a014", "a991", "aXY1"})).MarkValue, 1);
}

// Where each question's entries begin, from question 1 to past question 13.
std::vector<std::size_t> Begins(const AnswerWalk& walk) {
    // Index q - 1 is where question q begins and index q is where it ends, so two equal neighbours
    // mean a question that took nothing.
    return {walk.Begin.begin(), walk.Begin.end()};
}

TEST(AnswerWalk, EachQuestionTakesItsRunAndQuestion13TheNextEntry) {
    constexpr std::size_t F = FirstAnswerIndex;
    // a011 a013 a024 a133: two for question 1, one for 2, one for 13.
    const AnswerWalk listed = WalkAnswers(Answers({"a011", "a013", "a024", "a133"}));
    EXPECT_EQ(Begins(listed),
              (std::vector<std::size_t>{F, F + 2, F + 3, F + 3, F + 3, F + 3, F + 3, F + 3, F + 3,
                                        F + 3, F + 3, F + 3, F + 3, F + 4}));
    // Each of the four is wrong: question 1 counts two of them.
    EXPECT_EQ(listed.HalfPoints[0], -2);
    EXPECT_EQ(listed.HalfPoints[1], -1);
    EXPECT_EQ(listed.HalfPoints[12], -1);
    // Out of order: question 3 takes its entry, the entry for question 2 is
    // where question 13 begins, and it takes nothing there.
    const AnswerWalk stuck = WalkAnswers(Answers({"a031", "a021"}));
    EXPECT_EQ(stuck.Begin[2], F);
    EXPECT_EQ(stuck.Begin[3], F + 1);
    EXPECT_EQ(stuck.Begin[12], F + 1);
    EXPECT_EQ(stuck.Begin[13], F + 1);
}

TEST(AnswerWalk, AnUnreadableNumberEndsItWithTheAnswersBeforeKept) {
    constexpr std::size_t F = FirstAnswerIndex;
    // Question 1 took its answer; question 2's turn reads "ax9" and stops.
    const AnswerWalk walk = WalkAnswers(Answers({"a014", "a021", "ax91", "a031"}));
    EXPECT_EQ(walk.Unreadable, F + 2);
    EXPECT_EQ(walk.Begin[1], F + 1);
    // Questions 3 to 13 get no turn, yet their begins must still be set to the stopping entry, so
    // that their runs are empty.
    for (std::size_t q = 2; q <= 13; ++q) {
        EXPECT_EQ(walk.Begin[q], F + 2) << q;
    }
    EXPECT_EQ(walk.HalfPoints[0], 2);
    EXPECT_EQ(walk.HalfPoints[1], 2);
    // Read where question 13 begins, the number ends the walk too.
    const AnswerWalk last = WalkAnswers(Answers({"a123", "aXY4"}));
    EXPECT_EQ(last.Unreadable, F + 1);
    EXPECT_EQ(last.Begin[13], F + 1);
}

TEST(GradeLimits, EveryEntryScoringRunsPastTheTableWithoutError) {
    FieldTable table;
    for (std::size_t k = FirstAnswerIndex; k < table.size(); ++k) {
        table[k].Value = "a021";
    }
    const Grade grade = GradeOfTable(table);
    // Question 2 takes all 196 entries up to the table's end, leaving none for question 13, and
    // the walk must stop there without reading on.
    EXPECT_EQ(grade.RawHalfPoints, 2 * 196);
    EXPECT_EQ(grade.MarkValue, 231);
}

struct MarkCase {
    int MarkValue;
    char Separator;
    const char* Text;
};

TEST(MarkText, FixedAndExponentForms) {
    // Below 100 the mark has one decimal. From 100 on it keeps two significant digits, halves
    // rounding up, and drops a zero decimal: 105 is 1.05E2, so 1.1E2, and 995 carries over to 1E3.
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
    // Only a setting of exactly one character is used; an empty or longer one falls back to the
    // point.
    EXPECT_EQ(DecimalSeparatorFrom(""), '.');
    EXPECT_EQ(DecimalSeparatorFrom(",,"), '.');
}

TEST(GradeAnswers, AllRightUnderBothSeparators) {
    const FieldTable table = AllRightWith(0, {});
    const AnswerWalk walk = WalkAnswers(table);
    EXPECT_EQ(GradeAnswers(walk, ','), "21,0");
    EXPECT_EQ(GradeAnswers(walk, '.'), "21.0");
}

}  // namespace
