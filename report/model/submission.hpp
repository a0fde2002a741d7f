// One visit line taken back as the submission it records: the form's values
// by index, graded by the program's own grading.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "form/field_table.hpp"
#include "form/visit_line.hpp"
#include "grading/grading.hpp"

namespace report::model {

// The form's values of a visit line's fields, value k being entry k of the
// form's table: the fields after the lead ones, at most FieldTableSize.
std::span<const std::string_view> FormValuesOf(std::span<const std::string_view> fields);

// Entry index of the form's values; empty past the last, as the form's
// table leaves such entries.
std::string_view FormValue(std::span<const std::string_view> values, std::size_t index);

// The digit columns the answer key counts right, and wrong, for a question
// (1 to 13).
DigitSet RightDigits(int question);
DigitSet WrongDigits(int question);

struct Assessment {
    bool Graded = false;
    Grade Result;              // when Graded
    std::string NoMarkReason;  // when not
    // For each question, the digits the submission gave among the answers
    // that the grading scores.
    std::array<DigitSet, QuestionCount> DigitsGiven{};
    // The entries each question took, as the walk gave them: question q's
    // from AnswerBegin[q - 1] up to AnswerBegin[q] (AppendAnswersGiven). Kept
    // when there is no mark: the answers taken before the one that could not
    // be read.
    std::array<std::size_t, QuestionCount + 1> AnswerBegin{};
    // What each question added to the raw score, in half points, as the
    // walk counted them; meaningful only when Graded.
    std::array<int, QuestionCount> HalfPoints{};
};

// Grades the table from the walk the program's page is made from. A
// question number that cannot be read ends the walk there, as it ends the
// program's run: the submission then has no mark, and the reason names the
// value.
Assessment AssessSubmission(const FieldTable& table);
// The same from the form's values (FormValuesOf) into an assessment made
// before, whose strings keep their storage: the report assesses every visit
// line into one, where the log holds it.
void AssessSubmission(std::span<const std::string_view> values, Assessment& assessment);

// The answer digits the question (1 to 13) took, in their order, joined by
// spaces ("1 3"), appended to out; values are those the assessment was made
// from.
void AppendAnswersGiven(std::string& out, std::span<const std::string_view> values,
                        const Assessment& assessment, int question);

// The most a question can add to the raw score with each answer given once,
// in half points: two for each of its right answers.
int MostHalfPoints(int question);

// Every right answer of the question given, and no wrong one.
bool IsFullyRight(int question, DigitSet given);

// Calls take(column) for each digit column in given, lowest first: the
// summaries count each digit of every counted attempt, and a few bits
// looked at one by one cost less than every column tried in turn.
template <typename Take>
void ForEachDigitGiven(DigitSet given, Take take) {
    constexpr unsigned Columns = (1U << DigitColumns) - 1;
    for (unsigned bits = given & Columns; bits != 0; bits &= bits - 1) {
        take(static_cast<std::size_t>(std::countr_zero(bits)));
    }
}

}  // namespace report::model
