// Scoring the answer fields against the answer key, and the mark.
//
// An answer field's value: character 1 is not read, characters 2 and 3 are
// the question number, character 4 is the answer digit ("a013": question 1,
// answer 3). Answers start at FirstAnswerIndex and come in question order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "form/field_table.hpp"

constexpr int QuestionCount = 13;

// The answer digit of a value: its fourth character, or nothing.
constexpr std::string_view AnswerDigitOf(std::string_view value) {
    return value.size() >= 4 ? value.substr(3, 1) : std::string_view();
}

// The question number an answer field's value carries, read as the walk
// below reads it (characters 2 and 3); none when the value is too short to
// carry one or its number cannot be read. The quiz's form is read by it too.
std::optional<int> AnswerQuestionOf(std::string_view value);

// Points for one answer, in half points: +2 for a right answer, -1 for a
// wrong one, 0 for anything else or a question outside 1 to 13.
int AnswerPoints(int question, std::string_view digit);

// The answer digits are told apart in these columns: "1" to "8", then one for
// anything else (another character, or no fourth character at all).
constexpr std::size_t DigitColumns = 9;
constexpr std::size_t OtherDigitColumn = DigitColumns - 1;

// The column of an answer digit as AnswerDigitOf gives it.
constexpr std::size_t DigitColumnOf(std::string_view digit) {
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '8') {
        return static_cast<std::size_t>(digit[0] - '1');
    }
    return OtherDigitColumn;
}

// One bit per digit column.
using DigitSet = std::uint16_t;

// The answers of a submission, walked once, forward, by the one rule that
// grading, the page and the report all follow: each question 1 to 12 takes
// the entries that follow one another with its number, then question 13
// takes the next entry if it carries that number.
//
// A question number is characters 2 and 3 of a value read as an integer
// (blanks first, then "$" and hexadecimal digits, or an optional sign and
// decimal digits). An entry that cannot carry one (beyond index 200, or a
// value of fewer than three characters) matches no question; the first
// entry whose number the walk reads and cannot read ends the walk.
struct AnswerWalk {
    // Question q takes the entries from Begin[q - 1] up to Begin[q]: Begin[12]
    // is the entry that follows question 12's, where question 13 begins, and
    // Begin[13] is past the entry question 13 took, if it took one.
    std::array<std::size_t, QuestionCount + 1> Begin{};
    // The entry whose question number could not be read, where the walk
    // ended: such a submission has no mark, and its run ends.
    std::optional<std::size_t> Unreadable;
    // Each question's points, in half points, over the entries it took.
    std::array<int, QuestionCount> HalfPoints{};
    // Each question's answer digits, as the columns of the digits it took.
    std::array<DigitSet, QuestionCount> DigitsTaken{};
};

// The table's values, value k being entry k.
std::array<std::string_view, FieldTableSize> ValuesOf(const FieldTable& table);

// Walks the answers; raises nothing.
AnswerWalk WalkAnswers(const FieldTable& table);
// The same over the values alone, value k being entry k (the report reads
// them where the log holds them); the entries past the last are empty.
AnswerWalk WalkAnswers(std::span<const std::string_view> values);

struct Grade {
    int RawHalfPoints = 0;  // the raw score times two
    int MarkValue = 0;      // the nearest whole number to max(0, raw * 20 / 17)
};

// The grade of the walked answers; none when the walk met a question number
// it could not read.
std::optional<Grade> GradeOf(const AnswerWalk& walk);

// The mark as the page shows it: "13,0" or "13.0"; from 100 on in exponent
// form with two significant digits ("1E2", "1,1E2").
std::string MarkText(int mark_value, char decimal_separator);

// The decimal separator the settings give, when it is a single byte; the
// full stop otherwise.
char DecimalSeparatorFrom(std::string_view setting);

// The mark of the walked answers as the page shows it; none when they
// cannot be graded.
std::optional<std::string> GradeAnswers(const AnswerWalk& walk, char decimal_separator);
