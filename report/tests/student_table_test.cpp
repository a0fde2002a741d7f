// The students view's texts: the name search's folding, and the key a
// page's link carries.
#include "report/formats/student_table.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace report {

namespace {

TEST(SearchFolded, CaseAndAccentsAside) {
    const std::pair<const char*, const char*> cases[] = {
        {"\xc9"
         "bert",
         "ebert"},                               // É
        {"Zo\xeb", "zoe"},                       // ë
        {"\xc0\xc7\xd1\xd6\xdc\xdd", "acnouy"},  // À Ç Ñ Ö Ü Ý
        {"\x8a\x8e", "sz"},                      // Š Ž
        {"Stra\xdf"
         "e",
         "strasse"},               // ß
        {"\xd7\xf7", "\xd7\xf7"},  // the multiplication and division signs stay
        {"  Jean-Paul ", "jean-paul"},
        {"", ""},
    };
    for (const auto& [text, folded] : cases) {
        EXPECT_EQ(formats::SearchFolded(text), folded) << text;
    }
}

// The rows sort by their folded names as whole texts, though most
// comparisons look only at the first sixteen bytes: names that share them
// and differ after, one that begins another, a class past the name's head.
TEST(StudentRows, SortByTheWholeFoldedName) {
    struct Row {
        const char* Last;
        const char* First;
        const char* Class;
        const char* Quiz;
        int Mark;
    };
    const Row rows[] = {
        {"Vandenberghe-Lefebvre", "Anne", "3e A", "geo", 12},
        {"Vandenberghe-Lef\xe8vre", "Bea", "3e A", "geo", 9},  // è as e: after every lefebvre
        {"Vandenberghe-Lefebvr", "Zo\xe9", "Terminale S10", "geo", 15},  // begins the others
        {"VANDENBERGHE-LEFEBVRE", "anne", "3e B", "geo", 7},             // another class
        {"Vandenberghe-Lefebvre", "Anne", "3e A", "bio", 18},            // another quiz
        {"Li", "Hugo", "Terminale S1", "geo", 12},
    };
    formats::StudentTable table;
    for (const Row& row : rows) {
        formats::StudentEntry& student = table.Students.emplace_back();
        student.Id = table.Students.size() - 1;
        student.LastName = row.Last;
        student.FirstName = row.First;
        student.ClassName = row.Class;
        student.Quiz = row.Quiz;
        student.Attempts = 1;
        student.Shown.Graded = true;
        student.Shown.Mark = row.Mark;
        student.Shown.Order = student.Id;
    }
    const auto ids = [&table](formats::StudentSort sort, bool descending) {
        formats::StudentsChoice choice;
        choice.Sort = sort;
        choice.Descending = descending;
        std::vector<std::size_t> order;
        for (const formats::StudentEntry* student : formats::StudentRows(table, choice)) {
            order.push_back(student->Id);
        }
        return order;
    };
    using Ids = std::vector<std::size_t>;
    EXPECT_EQ(ids(formats::StudentSort::Name, false), (Ids{5, 2, 4, 0, 3, 1}));
    EXPECT_EQ(ids(formats::StudentSort::Name, true), (Ids{1, 3, 0, 4, 2, 5}));
    // "3e a" before "3e b", "terminale s1" before "terminale s10"; a tie by name.
    EXPECT_EQ(ids(formats::StudentSort::Class, false), (Ids{4, 0, 1, 3, 5, 2}));
    EXPECT_EQ(ids(formats::StudentSort::Mark, false), (Ids{3, 1, 5, 0, 2, 4}));
}

TEST(StudentKeyText, RoundTripsAndRefusesWhatThePageNeverMakes) {
    std::string key;
    model::MakeStudentKey(key, "geo", "Dupont", "Chlo\xe9", "3e B");
    const std::string text = formats::StudentKeyText(key);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    EXPECT_EQ(formats::StudentKeyOfText(text), key);

    std::string upper = text;
    upper[0] = upper[0] == '6' ? 'A' : 'F';
    const std::string refused[] = {
        "",
        "chlo",
        text.substr(1),      // an odd length
        text.substr(0, 22),  // shorter than any key's three lengths
        upper,               // the page writes lower case only
        "../../../etc/passwd",
        text.substr(0, text.size() - 2) + "zz",
    };
    for (const std::string& bad : refused) {
        EXPECT_EQ(formats::StudentKeyOfText(bad), std::nullopt) << bad;
    }
}

TEST(OutcomeOf, EachQuestionsOutcome) {
    // Question 2's right answers are 1 and 3 (digit columns 0 and 2).
    constexpr DigitSet One = 1u << 0;
    constexpr DigitSet Three = 1u << 2;
    constexpr DigitSet Two = 1u << 1;
    EXPECT_EQ(formats::OutcomeOf(2, One | Three, 4), formats::QuestionOutcome::Right);
    EXPECT_EQ(formats::OutcomeOf(2, One, 2), formats::QuestionOutcome::Partly);
    EXPECT_EQ(formats::OutcomeOf(2, One | Two, 1), formats::QuestionOutcome::Partly);
    EXPECT_EQ(formats::OutcomeOf(2, Two, -1), formats::QuestionOutcome::Wrong);
    EXPECT_EQ(formats::OutcomeOf(2, One | Two | (1u << 3), 0), formats::QuestionOutcome::Wrong);
    EXPECT_EQ(formats::OutcomeOf(2, 0, 0), formats::QuestionOutcome::NotAnswered);
}

}  // namespace

}  // namespace report
