// The students view: one row per student and quiz, made from the attempts
// as the logs give them, then sorted, filtered and paged once every log is
// read (which attempt counts is known only then). A student's own view
// keeps, for that student alone, every attempt's answers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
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

struct StudentAttemptEntry {
    std::size_t Number = 0;  // the student's attempt number, from 1
    std::size_t Order = 0;   // its place among every attempt read, from 0
    std::string Date;        // as logged
    bool Graded = false;
    int Mark = 0;
    std::string MarkText;  // as the answer page wrote it; without a mark, why not
    std::array<DigitSet, QuestionCount> DigitsGiven{};
    std::array<int, QuestionCount> HalfPoints{};
    // Kept for a student's own view only (else empty, so that a large log
    // costs no more than a few figures per attempt): the answers given to
    // each question.
    std::vector<std::string> Answers;
};

struct StudentEntry {
    std::size_t Id = 0;  // the book's
    std::string Quiz;
    std::string LastName;  // as first logged
    std::string FirstName;
    std::string ClassName;
    std::vector<StudentAttemptEntry> Attempts;
};

// Every student met, by the book's Id.
struct StudentTable {
    std::vector<StudentEntry> Students;
    std::size_t Seen = 0;    // attempts read
    std::string KeyScratch;  // storage kept for the own view's key
};

// Records one attempt of the student with that id; its answers too when
// choice asks for that student's own view.
void AddStudentAttempt(StudentTable& table, const StudentsChoice& choice, const CsvRow& csv,
                       std::size_t student_id);

// The attempt that the row of a student shows: the one counted under the
// book's rule; under All, the last.
const StudentAttemptEntry& ShownAttempt(const StudentEntry& student,
                                        const model::StudentBook& book);

// Under each rule, whether the attempt with that index (in Attempts) counts.
bool CountsUnder(model::AttemptRule rule, const StudentEntry& student, std::size_t index);

// The rows the view lists, in its order, after its filters.
std::vector<const StudentEntry*> StudentRows(const StudentTable& table,
                                             const model::StudentBook& book,
                                             const StudentsChoice& choice);

// The text a name search compares: folded as names are (model::FoldedName)
// and with the accents of Windows-1252's letters dropped (é as e, ß as ss).
std::string SearchFolded(std::string_view text);

// The key as the page sends it: lower-case hexadecimal; and back, empty
// when the text is not such a key.
std::string StudentKeyText(std::string_view key);
std::optional<std::string> StudentKeyOfText(std::string_view text);

}  // namespace report::formats
