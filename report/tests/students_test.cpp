// Who is the same student, and which of their attempts the figures count.
#include "report/model/students.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace report {

namespace {

TEST(FoldedName, CaseAndBlanksAside) {
    const std::pair<const char*, const char*> cases[] = {
        {"Dupont", "dupont"},
        {"  DUPONT\t", "dupont"},
        {"\xa0"
         "Chlo\xc9 ",
         "chlo\xe9"},
        {"\x8a\x8c\x8e\x9f", "\x9a\x9c\x9e\xff"},
        {"\xd7\xdf", "\xd7\xdf"},  // the multiplication sign and ß have no pair
        {"Jean  Paul", "jean  paul"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [name, folded] : cases) {
        EXPECT_EQ(model::FoldedName(name), folded) << name;
    }
}

model::Assessment Marked(int mark) {
    model::Assessment assessment;
    assessment.Graded = true;
    assessment.Result.MarkValue = mark;
    return assessment;
}

// Chloé three times (cased and spaced otherwise), Luc twice, the second
// time without a mark, and Chloé once on another quiz.
struct Attempt {
    const char* Quiz;
    const char* Last;
    const char* Class;
    model::Assessment Result;
};
const std::vector<Attempt> Attempts{
    {"geo", "Dupont", "3e B", Marked(5)},    {"geo", "Martin", "3e B", Marked(12)},
    {"geo", " DUPONT", "3E b ", Marked(17)}, {"geo", "Martin", "3e B", model::Assessment{}},
    {"geo", "dupont", "3e b", Marked(9)},    {"hist", "Dupont", "3e B", Marked(3)},
};

model::StudentBook BookOf(model::AttemptRule rule, std::vector<std::size_t>* numbers = nullptr) {
    model::StudentBook book;
    book.Rule = rule;
    for (const Attempt& attempt : Attempts) {
        const model::StudentRecord& student = model::RecordAttempt(
            book, attempt.Quiz, attempt.Last, "x", attempt.Class, attempt.Result);
        if (numbers != nullptr) {
            numbers->push_back(student.Attempts);
        }
    }
    if (rule != model::AttemptRule::All) {
        model::CountChosenAttempts(book);
    }
    return book;
}

TEST(StudentBook, AttemptsAreNumberedPerStudentAndQuiz) {
    std::vector<std::size_t> numbers;
    const model::StudentBook book = BookOf(model::AttemptRule::Last, &numbers);
    EXPECT_EQ(numbers, (std::vector<std::size_t>{1, 1, 2, 2, 3, 1}));
    const model::QuizSection& geo = book.Quizzes.at("geo");
    EXPECT_EQ(geo.Students, 2u);
    EXPECT_EQ(geo.Attempts, 5u);
    EXPECT_EQ(geo.GradedAttempts, 4u);
    ASSERT_EQ(geo.Classes.size(), 1u);
    EXPECT_EQ(geo.Classes.begin()->second.Name, "3e B");
    EXPECT_EQ(book.Quizzes.at("hist").Students, 1u);
}

TEST(StudentBook, EachRuleCountsItsAttempts) {
    struct Case {
        model::AttemptRule Rule;
        std::size_t Counted;
        std::size_t Graded;
        std::uint64_t MarkSum;
        // Chloé's attempts 1 to 3, Luc's 1 and 2, counted or not.
        std::vector<bool> Chloe;
        std::vector<bool> Luc;
    };
    const Case cases[] = {
        // Last: Chloé's 9, Luc's attempt without a mark.
        {model::AttemptRule::Last, 2, 1, 9, {false, false, true}, {false, true}},
        // Best: Chloé's 17, Luc's 12 (a mark beats none).
        {model::AttemptRule::Best, 2, 2, 29, {false, true, false}, {true, false}},
        {model::AttemptRule::All, 5, 4, 43, {true, true, true}, {true, true}},
    };
    for (const Case& c : cases) {
        const model::StudentBook book = BookOf(c.Rule);
        const model::ReportTotals& totals = book.Quizzes.at("geo").Totals;
        EXPECT_EQ(totals.Submissions, c.Counted) << model::AttemptRuleText(c.Rule);
        EXPECT_EQ(totals.Graded, c.Graded) << model::AttemptRuleText(c.Rule);
        EXPECT_EQ(totals.MarkSum, c.MarkSum) << model::AttemptRuleText(c.Rule);
        // Ids in the order first seen: Chloé on geo 0, Luc 1.
        for (std::size_t k = 0; k < c.Chloe.size(); ++k) {
            EXPECT_EQ(model::IsCountedAttempt(book, 0, k + 1), c.Chloe[k])
                << model::AttemptRuleText(c.Rule);
        }
        for (std::size_t k = 0; k < c.Luc.size(); ++k) {
            EXPECT_EQ(model::IsCountedAttempt(book, 1, k + 1), c.Luc[k])
                << model::AttemptRuleText(c.Rule);
        }
    }
}

TEST(StudentBook, AStudentOfTwoQuizzesIsOneStudent) {
    // Chloé took geo and hist, Luc geo alone: two students, not three.
    const model::BookCounts counts = model::CountsOf(BookOf(model::AttemptRule::Last));
    EXPECT_EQ(counts.Students, 2u);
    EXPECT_EQ(counts.Attempts, 6u);

    // The quiz's name leads the key: a quiz named like the start of a name
    // must not make two students one, nor one student two.
    model::StudentBook book;
    model::RecordAttempt(book, "q", "Ab", "x", "C", Marked(1));
    model::RecordAttempt(book, "qA", "b", "x", "C", Marked(1));
    model::RecordAttempt(book, "qA", "AB ", "X", "c", Marked(1));
    EXPECT_EQ(model::CountsOf(book).Students, 2u);
}

TEST(StudentBook, BestKeepsTheFirstOfEqualMarks) {
    model::StudentBook book;
    book.Rule = model::AttemptRule::Best;
    for (int k = 0; k < 3; ++k) {
        model::RecordAttempt(book, "q", "A", "B", "C", Marked(k == 0 ? 4 : 7));
    }
    model::CountChosenAttempts(book);
    EXPECT_FALSE(model::IsCountedAttempt(book, 0, 1));
    EXPECT_TRUE(model::IsCountedAttempt(book, 0, 2));
    EXPECT_FALSE(model::IsCountedAttempt(book, 0, 3));
}

TEST(StudentBook, NamesThatSplitOtherwiseAreOtherStudents) {
    model::StudentBook book;
    model::RecordAttempt(book, "q", "Jean Paul", "Marie", "C", Marked(1));
    model::RecordAttempt(book, "q", "Jean", "Paul Marie", "C", Marked(1));
    EXPECT_EQ(book.Quizzes.at("q").Students, 2u);
}

}  // namespace

}  // namespace report
