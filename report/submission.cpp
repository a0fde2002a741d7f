#include "report/submission.hpp"

#include <optional>

#include "platform/run_error.hpp"

namespace {

DigitSet Bit(std::size_t column) {
    return static_cast<DigitSet>(1u << column);
}

// The digits the answer key gives these points for, asked of the grading
// itself so that the report never keeps a key of its own.
DigitSet DigitsWorth(int question, int points) {
    DigitSet digits = 0;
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

void NoteAnswer(Assessment& assessment, int question, std::string_view digit) {
    const auto q = static_cast<std::size_t>(question - 1);
    assessment.DigitsGiven[q] |= Bit(DigitColumnOf(digit));
    std::string& given = assessment.AnswersGiven[q];
    if (!given.empty()) {
        given += ' ';
    }
    given += digit;
}

DigitSet QuestionDigits(const std::array<DigitSet, QuestionCount>& digits, int question) {
    return question >= 1 && question <= QuestionCount
               ? digits[static_cast<std::size_t>(question - 1)]
               : DigitSet{0};
}

constexpr int RightPoints = 2;
constexpr int WrongPoints = -1;

// Takes the answers in the order and by the rule of the grading walk:
// questions 1 to 12 each take the entries that follow one another with
// their number, then one entry counts for question 13 if it carries that
// number. Returns the index of the entry whose number could not be read.
std::optional<std::size_t> CollectAnswers(const FieldTable& table, Assessment& assessment) {
    std::size_t cursor = FirstAnswerIndex;
    try {
        for (int question = 1; question < QuestionCount; ++question) {
            while (QuestionNumberAt(table, cursor) == question) {
                NoteAnswer(assessment, question, AnswerDigitOf(table[cursor].Value));
                ++cursor;
            }
        }
        if (QuestionNumberAt(table, cursor) == QuestionCount) {
            NoteAnswer(assessment, QuestionCount, AnswerDigitOf(table[cursor].Value));
        }
    } catch (const platform::ConversionError&) {
        return cursor;
    }
    return std::nullopt;
}

}  // namespace

void LoadFieldTable(std::span<const std::string> values, FieldTable& table) {
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (k < values.size()) {
            table[k].Value = values[k];
        } else {
            table[k].Value.clear();
        }
        table[k].Name.clear();
    }
}

std::size_t DigitColumnOf(std::string_view digit) {
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '8') {
        return static_cast<std::size_t>(digit[0] - '1');
    }
    return OtherDigitColumn;
}

DigitSet RightDigits(int question) {
    static const std::array<DigitSet, QuestionCount> right = DigitsWorthByQuestion(RightPoints);
    return QuestionDigits(right, question);
}

DigitSet WrongDigits(int question) {
    static const std::array<DigitSet, QuestionCount> wrong = DigitsWorthByQuestion(WrongPoints);
    return QuestionDigits(wrong, question);
}

Assessment AssessSubmission(const FieldTable& table) {
    Assessment assessment;
    const std::optional<std::size_t> unreadable = CollectAnswers(table, assessment);
    try {
        assessment.Result = GradeAnswerFields(table);
        assessment.Graded = true;
    } catch (const platform::ConversionError&) {
        assessment.DigitsGiven = {};
        if (unreadable) {
            assessment.NoMarkReason = "the question number of answer \"" +
                                      table[*unreadable].Value + "\" (field " +
                                      std::to_string(*unreadable) + ") cannot be read";
        } else {
            assessment.NoMarkReason = "the answers cannot be graded";
        }
    }
    return assessment;
}

bool IsFullyRight(int question, DigitSet given) {
    const DigitSet right = RightDigits(question);
    return (given & right) == right && (given & WrongDigits(question)) == 0;
}
