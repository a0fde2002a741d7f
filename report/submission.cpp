/*
 * Turns the values of a submitted form into an Assessment: the digits given to each question, with
 * either a grade or the reason there is none. WalkAnswers finds which values belong to which
 * question, and GradeOf marks that walk. The sets of right and wrong digits are found by asking
 * AnswerPoints about one digit at a time. In a DigitSet bit 0 stands for digit 1, so answer 4
 * alone is 0b1000.
 */
#include "report/submission.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace {

DigitSet Bit(std::size_t column) {
    return static_cast<DigitSet>(1u << column);
}

// The digits the answer key gives these points for, asked of the grading
// itself so that the report never keeps a key of its own.
DigitSet DigitsWorth(int question, int points) {
    DigitSet digits = 0;
    // The column for other answers stands for no single digit, so it is not asked about and never
    // appears among the right or wrong digits.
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

// A digit given twice sets its bit once but is listed twice: answers 1, 3, 3 give the set 0b101
// and the text "1 3 3".
void NoteAnswer(Assessment& assessment, int question, std::string_view digit) {
    const auto q = static_cast<std::size_t>(question - 1);
    assessment.DigitsGiven[q] |= Bit(DigitColumnOf(digit));
    std::string& given = assessment.AnswersGiven[q];
    if (!given.empty()) {
        given += ' ';
    }
    given += digit;
}

// Questions count from 1. One outside the quiz gets the empty set instead of an index past the
// array.
DigitSet QuestionDigits(const std::array<DigitSet, QuestionCount>& digits, int question) {
    return question >= 1 && question <= QuestionCount
               ? digits[static_cast<std::size_t>(question - 1)]
               : DigitSet{0};
}

// Compared for equality with what AnswerPoints returns, in half points: if the grading gave other
// values, the sets would come out empty.
constexpr int RightPoints = 2;
constexpr int WrongPoints = -1;

}  // namespace

std::span<const std::string_view> FormValuesOf(std::span<const std::string_view> fields) {
    // Clamping the lead first keeps the subtraction below from wrapping when a record is shorter
    // than its lead fields; such a record gives an empty span. Fields past the table are dropped.
    const std::size_t lead = std::min(fields.size(), VisitLeadFields);
    return fields.subspan(lead, std::min(fields.size() - lead, FieldTableSize));
}

std::string_view FormValue(std::span<const std::string_view> values, std::size_t index) {
    return index < values.size() ? values[index] : std::string_view();
}

// "1" gives 0 and "8" gives 7; an empty text, "9" or "12" goes to the other column.
std::size_t DigitColumnOf(std::string_view digit) {
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '8') {
        return static_cast<std::size_t>(digit[0] - '1');
    }
    return OtherDigitColumn;
}

DigitSet RightDigits(int question) {
    // Worked out on the first call and kept for the rest of the run.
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

// The assessment may be reused from an earlier submission, so both outcomes below set every field
// that the other one sets.
void AssessSubmission(std::span<const std::string_view> values, Assessment& assessment) {
    const AnswerWalk walk = WalkAnswers(values);
    assessment.DigitsGiven = {};
    for (std::string& given : assessment.AnswersGiven) {
        given.clear();
    }
    for (int question = 1; question <= QuestionCount; ++question) {
        const auto q = static_cast<std::size_t>(question - 1);
        // Begin holds one more entry than there are questions, so that the last question has an
        // end too. Equal neighbours mean a question left unanswered.
        for (std::size_t k = walk.Begin[q]; k < walk.Begin[q + 1]; ++k) {
            NoteAnswer(assessment, question, AnswerDigitOf(values[k]));
        }
    }
    if (const std::optional<Grade> grade = GradeOf(walk)) {
        assessment.Graded = true;
        assessment.Result = *grade;
        assessment.HalfPoints = walk.HalfPoints;
        assessment.NoMarkReason.clear();
    } else {
        // Without a grade the digit sets are emptied again, but AnswersGiven keeps what was noted.
        // This branch reads walk.Unreadable unchecked, so GradeOf may refuse a walk only when that
        // is set.
        assessment.Graded = false;
        assessment.Result = {};
        assessment.HalfPoints = {};
        assessment.DigitsGiven = {};
        assessment.NoMarkReason = "the question number of answer \"" +
                                  std::string(values[*walk.Unreadable]) + "\" (field " +
                                  std::to_string(*walk.Unreadable) + ") cannot be read";
    }
}

int MostHalfPoints(int question) {
    return RightPoints * std::popcount(RightDigits(question));
}

// All the right digits and no wrong one: with 4 right and 1 wrong, 0b1000 passes and 0b1001 does
// not. A digit in neither set changes nothing.
bool IsFullyRight(int question, DigitSet given) {
    const DigitSet right = RightDigits(question);
    return (given & right) == right && (given & WrongDigits(question)) == 0;
}
