/*
 * Turns the values of a visit line into an Assessment and tells which digits the answer key counts
 * right or wrong. WalkAnswers and GradeOf do the grading; AssessSubmission copies their result, or
 * the reason there is none. The sets of right and wrong digits come from putting each digit to
 * AnswerPoints, once per run, and the other questions about the key rest on them.
 * AppendAnswersGiven reads entries back by the ranges kept in the assessment, so it needs the same
 * values.
 */
#include "report/model/submission.hpp"

#include "i18n/catalog.hpp"
#include "report/reading/reader_text.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace report::model {

namespace {

DigitSet Bit(std::size_t column) {
    return static_cast<DigitSet>(1u << column);
}

// The digits the answer key gives these points for, asked of the grading
// itself so that the report never keeps a key of its own.
DigitSet DigitsWorth(int question, int points) {
    DigitSet digits = 0;
    // Column 0 asks about "1" and column 2 about "3", which sets bit 4. The loop stops before
    // OtherDigitColumn, so that column is in no right or wrong set.
    for (std::size_t column = 0; column < OtherDigitColumn; ++column) {
        const char digit = static_cast<char>('1' + column);
        if (AnswerPoints(question, std::string_view(&digit, 1)) == points) {
            digits |= Bit(column);
        }
    }
    return digits;
}

std::array<DigitSet, QuestionCount> DigitsWorthByQuestion(int points) {
    std::array<DigitSet, QuestionCount> digits{};
    for (int question = 1; question <= QuestionCount; ++question) {
        digits[static_cast<std::size_t>(question - 1)] = DigitsWorth(question, points);
    }
    return digits;
}

DigitSet QuestionDigits(const std::array<DigitSet, QuestionCount>& digits, int question) {
    // A question outside 1 to QuestionCount gets the empty set instead of a read outside the
    // array.
    return question >= 1 && question <= QuestionCount
               ? digits[static_cast<std::size_t>(question - 1)]
               : DigitSet{0};
}

constexpr int RightPoints = 2;
constexpr int WrongPoints = -1;

}  // namespace

std::span<const std::string_view> FormValuesOf(std::span<const std::string_view> fields) {
    // Clamped because subspan must not start past the end: a line shorter than the lead fields
    // gives an empty span.
    const std::size_t lead = std::min(fields.size(), VisitLeadFields);
    return fields.subspan(lead, std::min(fields.size() - lead, FieldTableSize));
}

std::string_view FormValue(std::span<const std::string_view> values, std::size_t index) {
    return index < values.size() ? values[index] : std::string_view();
}

DigitSet RightDigits(int question) {
    // Built at the first call and kept, so later calls only index the array.
    static const std::array<DigitSet, QuestionCount> right = DigitsWorthByQuestion(RightPoints);
    return QuestionDigits(right, question);
}

DigitSet WrongDigits(int question) {
    static const std::array<DigitSet, QuestionCount> wrong = DigitsWorthByQuestion(WrongPoints);
    return QuestionDigits(wrong, question);
}

Assessment AssessSubmission(const FieldTable& table) {
    Assessment assessment;
    AssessSubmission(ValuesOf(table), assessment);
    return assessment;
}

void AssessSubmission(std::span<const std::string_view> values, Assessment& assessment) {
    const AnswerWalk walk = WalkAnswers(values);
    assessment.AnswerBegin = walk.Begin;
    // Both branches set each remaining field, since the caller may pass the assessment of an
    // earlier visit, whose mark or reason would otherwise show through. AnswerBegin is set before
    // the choice because it holds either way.
    if (const std::optional<Grade> grade = GradeOf(walk)) {
        assessment.Graded = true;
        assessment.Result = *grade;
        assessment.HalfPoints = walk.HalfPoints;
        assessment.NoMarkReason.clear();
        assessment.DigitsGiven = walk.DigitsTaken;
    } else {
        // Unreadable is read below without a test: this branch counts on GradeOf giving no grade
        // only when the walk stopped at an entry.
        assessment.Graded = false;
        assessment.Result = {};
        assessment.HalfPoints = {};
        assessment.DigitsGiven = {};
        // A log text, like the value it quotes: the message's words as
        // the log would hold them.
        assessment.NoMarkReason = i18n::Fill(
            reading::Utf8ToLogText(
                i18n::Tr("the question number of answer \"{}\" (field {}) cannot be read")),
            {values[*walk.Unreadable], std::to_string(*walk.Unreadable)});
    }
}

void AppendAnswersGiven(std::string& out, std::span<const std::string_view> values,
                        const Assessment& assessment, int question) {
    const auto q = static_cast<std::size_t>(question - 1);
    // Text already in out gets no space after it: "x" with the digits 1 and 3 becomes "x1 3".
    const std::size_t start = out.size();
    for (std::size_t k = assessment.AnswerBegin[q]; k < assessment.AnswerBegin[q + 1]; ++k) {
        // A space before each digit once the text holds one: a value too
        // short to hold a digit adds a space only after another digit.
        if (out.size() != start) {
            out += ' ';
        }
        out += AnswerDigitOf(values[k]);
    }
}

int MostHalfPoints(int question) {
    return RightPoints * std::popcount(RightDigits(question));
}

bool IsFullyRight(int question, DigitSet given) {
    // Digits worth neither RightPoints nor WrongPoints do not matter. With right digits 1 and 3
    // and wrong digit 2, giving 1, 3 and 4 passes; 1, 2 and 3 fails, and so does 1 alone.
    const DigitSet right = RightDigits(question);
    return (given & right) == right && (given & WrongDigits(question)) == 0;
}

}  // namespace report::model
