// The students view: one row per student and quiz, made from the attempts
// as the logs give them, then sorted, filtered and paged once every log is
// read. Which attempt counts is known only then, but the engine says as each
// attempt comes whether it takes the place of the one counted so far, so a
// row keeps that one alone. A student's own view keeps, for that student
// alone, every attempt and its answers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grading/grading.hpp"
#include "report/formats/csv_export.hpp"
#include "report/formats/report_rows.hpp"
#include "report/model/students.hpp"

namespace report::formats {

enum class StudentSort { Name, Class, Mark, Date };
// As the query names them: name, class, mark, date; empty for another name.
std::string_view StudentSortName(StudentSort sort);
std::optional<StudentSort> StudentSortNamed(std::string_view name);

// What the view is asked for: its order and filters, and, for a student's
// own view, the student's key (model::MakeStudentKey).
struct StudentsChoice {
    StudentSort Sort = StudentSort::Name;
    bool Descending = false;
    std::optional<int> BelowTenths;  // only marks below this, in tenths of a mark
    std::string Search;              // folded by SearchFolded; empty: every name
    std::optional<std::string> Key;  // a student's own view
};

// What a question of an attempt came to: all right, partly right, wrong
// (no point or less), or not answered at all.
enum class QuestionOutcome { Right, Partly, Wrong, NotAnswered };
QuestionOutcome OutcomeOf(int question, DigitSet given, int half_points);

// What the view shows of one attempt.
struct StudentAttemptEntry {
    std::size_t Number = 0;  // the student's attempt number, from 1
    std::size_t Order = 0;   // its place among every attempt read, from 0
    std::string Date;        // as logged
    bool Graded = false;
    int Mark = 0;
    std::string MarkText;  // as the answer page wrote it; without a mark, why not
    std::array<DigitSet, QuestionCount> DigitsGiven{};
    std::array<int, QuestionCount> HalfPoints{};
};

// One row of the view. Only the attempt it shows is kept, with the count
// and the first and last dates, so that the view's memory grows with the
// students, not with every attempt a year of logs holds.
struct StudentEntry {
    std::size_t Id = 0;  // the book's
    std::string Quiz;
    std::string LastName;  // as first logged
    std::string FirstName;
    std::string ClassName;
    std::size_t Attempts = 0;   // none for a student the view does not list
    StudentAttemptEntry Shown;  // the one counted under the book's rule; under All, the last
    // The first and last attempts' dates when the shown attempt is not
    // that one (FirstDateOf, LastDateOf): under Last a student's dates are
    // two texts, not three.
    std::string FirstDate;
    std::string LastDate;
};

std::string_view FirstDateOf(const StudentEntry& student);
std::string_view LastDateOf(const StudentEntry& student);

// An attempt of a student's own view, with the answers given to each
// question.
struct OwnAttempt {
    StudentAttemptEntry Attempt;
    std::vector<std::string> Answers;
};

// Every student met, by the book's Id.
struct StudentTable {
    std::vector<StudentEntry> Students;
    // A student's own view: that student's every attempt, in order.
    std::vector<OwnAttempt> Own;
    std::size_t Seen = 0;    // attempts read
    std::string KeyScratch;  // storage kept for the own view's key
};

// Records one attempt of the student with that id; with choice asking for
// that student's own view, every attempt and its answers too.
void AddStudentAttempt(StudentTable& table, const StudentsChoice& choice, const CsvRow& csv,
                       std::size_t student_id);

// The student of the own view; null when the key matched nobody.
const StudentEntry* OwnStudent(const StudentTable& table);

// Under each rule, whether the attempt with that index (in attempts, a
// student's every one in order) counts.
bool CountsUnder(model::AttemptRule rule, std::span<const OwnAttempt> attempts, std::size_t index);

// The rows the view lists, in its order, after its filters.
std::vector<const StudentEntry*> StudentRows(const StudentTable& table,
                                             const StudentsChoice& choice);

// The text a name search compares: folded as names are (model::FoldedName)
// and with the accents of Windows-1252's letters dropped (é as e, ß as ss).
std::string SearchFolded(std::string_view text);
// The same, appended to out.
void AppendSearchFolded(std::string& out, std::string_view text);

// The key as the page sends it: lower-case hexadecimal; and back, empty
// when the text is not such a key.
std::string StudentKeyText(std::string_view key);
std::optional<std::string> StudentKeyOfText(std::string_view text);

}  // namespace report::formats
