// The quiz's own form, the HTML page the students fill in, read for the
// words of its questions and options, so that the report names them rather
// than numbering them.
//
// An answer field (a checkbox or a radio button) carries its question and
// answer digit in its value, in the very layout the grading reads
// ("a013": question 1, answer 3); its label is the option's text; the
// fieldset around it is its question, whose first paragraph (or, without
// one, its legend) is the question's text. The form's first hidden field
// names the quiz: the value the log's first field holds.
//
// The form is parsed by a real HTML parser (libxml2's), which reads a page
// as a browser does, never by patterns over its text. A form that cannot
// serve (no quiz named, no answer field, a value out of the key's layout, a
// question asked in two places, an answer listed twice, a right answer the
// form does not offer) is refused with its reason, and the report then
// numbers that quiz's questions as it does without a form.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grading/grading.hpp"

namespace report::reading {

// A form is a page of a few kilobytes (the sample is 8 KiB); a file beyond
// this is not one, and is not read further.
inline constexpr std::size_t MaxFormBytes = std::size_t{1} << 20;
// How many forms one report reads (QUIZ_FORMS, --form), and how many bytes
// they hold together: a school has a form per quiz, a few dozen at most,
// and a folder given by mistake (a whole web site) must cost a bounded
// read, the forms past the bound named with the reason.
inline constexpr std::size_t MaxForms = 100;
inline constexpr std::size_t MaxFormsBytes = std::size_t{16} << 20;

// The texts are UTF-8, with runs of blanks made one space and none at
// either end.
struct FormQuestion {
    bool Listed = false;  // the form asks it
    std::string Text;     // the question's words
    // By digit column (DigitColumnOf); Offered[c] tells whether the form
    // lists that answer, Options[c] its label (empty when it has none).
    std::array<bool, DigitColumns> Offered{};
    std::array<std::string, DigitColumns> Options;
};

struct QuizForm {
    std::string Quiz;  // the first hidden field's value, as the log holds it
    std::array<FormQuestion, QuestionCount> Questions;
};

struct FormReading {
    std::optional<QuizForm> Form;
    std::string Problem;  // when there is no form: why, in words
};

// Reads a form's bytes; raises nothing but std::bad_alloc. Why it cannot
// serve, when it cannot: "names no quiz (no hidden field)".
FormReading ParseQuizForm(std::string_view html);

// The forms a report is given.
struct QuizForms {
    std::vector<QuizForm> Forms;
    // A path that gave no form, and why.
    std::vector<std::pair<std::string, std::string>> Problems;

    // The form of that quiz (field 0 as logged); none when there is none.
    [[nodiscard]] const QuizForm* For(std::string_view quiz) const;
};

// The quiz's form among forms, which may be none; none when there is none.
const QuizForm* FormOf(const QuizForms* forms, std::string_view quiz);

// Each path a form file, or a folder whose .html and .htm files are forms
// (in the order of their names). A file that cannot be read, is larger
// than MaxFormBytes, or names a quiz an earlier form named already, is a
// problem; the others are read.
QuizForms ReadQuizForms(const std::vector<std::string>& paths);

// The question as a report heads it: "1. Quel est le plus long fleuve de
// France ?", or "1" without a form or when the form does not ask it; UTF-8.
std::string QuestionHeading(const QuizForm* form, int question);
// The option in that digit column as the report names it: its label, or
// "answer 3" when the form gives none or does not list it; UTF-8.
std::string OptionName(const QuizForm* form, int question, std::size_t column);

}  // namespace report::reading
