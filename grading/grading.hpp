// Scoring the answer fields against the answer key, and the mark.
//
// An answer field's value: character 1 is not read, characters 2 and 3 are
// the question number, character 4 is the answer digit ("a013": question 1,
// answer 3). Answers start at entry 5 and come in question order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "form/field_table.hpp"

constexpr int QuestionCount = 13;

// The question number of the value at this index of the table. Empty when
// the entry cannot carry one (beyond index 200, or a value of fewer than
// three characters): such an entry matches no question. Raises
// platform::ConversionError when characters 2 and 3 do not read as an
// integer (blanks first, then "$" and hexadecimal digits, or an optional
// sign and decimal digits).
std::optional<int> QuestionNumberAt(const FieldTable& table, std::size_t index);

// The answer digit of a value: its fourth character, or nothing.
std::string_view AnswerDigitOf(const std::string& value);

// Points for one answer, in half points: +2 for a right answer, -1 for a
// wrong one, 0 for anything else or a question outside 1 to 13.
int AnswerPoints(int question, std::string_view digit);

struct Grade {
    int RawHalfPoints = 0;  // the raw score times two
    int MarkValue = 0;      // the nearest whole number to max(0, raw * 20 / 17)
};

// Walks the answers once, forward: each question 1 to 12 takes the entries
// that follow one another with its number, then the next entry scores for
// question 13 if it carries that number.
Grade GradeAnswerFields(const FieldTable& table);

// The mark as the page shows it: "13,0" or "13.0"; from 100 on in exponent
// form with two significant digits ("1E2", "1,1E2").
std::string MarkText(int MarkValue, char DecimalSeparator);

// The decimal separator the settings give, when it is a single character;
// the full stop otherwise.
char DecimalSeparatorFrom(std::string_view setting);

// The Mark of a submission.
std::string GradeAnswers(const FieldTable& table, char DecimalSeparator);
