#include "grading/grading.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "form/digit_value.hpp"

namespace {

struct KeyRow {
    std::string_view Right;
    std::string_view Wrong;
};

// Digits not listed in a row score nothing for that question.
constexpr std::array<KeyRow, QuestionCount> AnswerKey{{
    {"4", "123"},
    {"13", "24"},
    {"16", "2345"},
    {"25", "134678"},
    {"3", "1245"},
    {"3", "124"},
    {"2", "3"},
    {"2", "13"},
    {"24", "13"},
    {"35", "24"},
    {"2", "134"},
    {"3", "124"},
    {"4", "123"},
}};

// Each question's points by answer byte, in half points, made from the key
// above once: the walk looks every answer up, and two searches of the key's
// texts per answer cost more than the rest of the walk.
using PointsByByte = std::array<signed char, 256>;
constexpr std::array<PointsByByte, QuestionCount> PointsTable = [] {
    std::array<PointsByByte, QuestionCount> table{};
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        for (const char digit : AnswerKey[q].Wrong) {
            table[q][static_cast<unsigned char>(digit)] = -1;
        }
        for (const char digit : AnswerKey[q].Right) {
            table[q][static_cast<unsigned char>(digit)] = 2;
        }
    }
    return table;
}();

// Reads a short text as an integer: leading blanks, then either "$" and
// hexadecimal digits, or an optional sign and decimal digits, and nothing
// after them. Empty when the text is not of that form.
std::optional<int> ReadInteger(std::string_view text) {
    // Two decimal digits, as every form sends them.
    if (text.size() == 2 && DigitValue(text[0], 10) >= 0 && DigitValue(text[1], 10) >= 0) {
        return DigitValue(text[0], 10) * 10 + DigitValue(text[1], 10);
    }
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    int base = 10;
    bool negative = false;
    if (text[i] == '$') {
        base = 16;
        ++i;
    } else if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return negative ? -value : value;
}

// What QuestionNumberOf gives for a value too short to carry a number, and
// for one whose number cannot be read; a number read is from -9 to 255.
constexpr int NoQuestionNumber = std::numeric_limits<int>::min();
constexpr int UnreadableQuestionNumber = NoQuestionNumber + 1;

// The question number an entry's value carries: characters 2 and 3.
int QuestionNumberOf(std::string_view value) {
    if (value.size() < 3) {
        return NoQuestionNumber;
    }
    // Two decimal digits, as every form sends them, read here at once: the
    // report reads the number of every answer of a log.
    const auto tens = static_cast<unsigned>(static_cast<unsigned char>(value[1]) - '0');
    const auto units = static_cast<unsigned>(static_cast<unsigned char>(value[2]) - '0');
    if (tens <= 9 && units <= 9) {
        return static_cast<int>(tens * 10 + units);
    }
    const std::optional<int> number = ReadInteger(value.substr(1, 2));
    return number ? *number : UnreadableQuestionNumber;
}

}  // namespace

std::optional<int> AnswerQuestionOf(std::string_view value) {
    const int number = QuestionNumberOf(value);
    if (number == NoQuestionNumber || number == UnreadableQuestionNumber) {
        return std::nullopt;
    }
    return number;
}

int AnswerPoints(int question, std::string_view digit) {
    if (question < 1 || question > QuestionCount || digit.size() != 1) {
        return 0;
    }
    return PointsTable[static_cast<std::size_t>(question - 1)]
                      [static_cast<unsigned char>(digit[0])];
}

std::array<std::string_view, FieldTableSize> ValuesOf(const FieldTable& table) {
    std::array<std::string_view, FieldTableSize> values;
    std::transform(table.begin(), table.end(), values.begin(),
                   [](const FieldPair& pair) { return std::string_view(pair.Value); });
    return values;
}

AnswerWalk WalkAnswers(const FieldTable& table) {
    return WalkAnswers(ValuesOf(table));
}

AnswerWalk WalkAnswers(std::span<const std::string_view> values) {
    // Seen from the entries: the question asking about an entry takes it
    // when it carries that question's number or a later question's (the
    // questions between take nothing); anything else ends the walk, as does
    // question 13 once it has taken one. One pass, one branch per entry
    // that only the walk's end takes: the report walks every line of a log.
    AnswerWalk walk;
    std::array<std::size_t, QuestionCount> taken{};
    int question = 1;  // the question asking about the entry at the cursor
    for (std::size_t cursor = FirstAnswerIndex; cursor < values.size(); ++cursor) {
        const std::string_view value = values[cursor];
        const int number = QuestionNumberOf(value);
        if (number < question || number > QuestionCount) {
            if (number == UnreadableQuestionNumber) {
                walk.Unreadable = cursor;
            }
            break;
        }
        question = number;
        const auto q = static_cast<std::size_t>(number - 1);
        ++taken[q];
        if (value.size() >= 4) {
            walk.HalfPoints[q] += PointsTable[q][static_cast<unsigned char>(value[3])];
        }
        walk.DigitsTaken[q] |= static_cast<DigitSet>(1U << DigitColumnOf(AnswerDigitOf(value)));
        if (number == QuestionCount) {
            break;
        }
    }
    walk.Begin[0] = FirstAnswerIndex;
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        walk.Begin[q + 1] = walk.Begin[q] + taken[q];
    }
    return walk;
}

std::optional<Grade> GradeOf(const AnswerWalk& walk) {
    if (walk.Unreadable) {
        return std::nullopt;
    }
    Grade grade;
    for (const int points : walk.HalfPoints) {
        grade.RawHalfPoints += points;
    }
    // raw * 20 / 17 rounded to nearest is floor((20 * halves + 17) / 34); a
    // multiple of 0.5 never lands on a tie, so integers give the exact mark.
    grade.MarkValue = grade.RawHalfPoints <= 0 ? 0 : (20 * grade.RawHalfPoints + 17) / 34;
    return grade;
}

std::string MarkText(int mark_value, char decimal_separator) {
    if (mark_value < 100) {
        // Made in place, without temporaries: the report writes one for
        // every line of a log.
        std::array<char, 16> digits{};
        const std::to_chars_result written =
            std::to_chars(digits.data(), digits.data() + digits.size(), mark_value);
        std::string text(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
        text += decimal_separator;
        text += '0';
        return text;
    }
    // Two significant digits, the third rounding the second, then the
    // power of ten.
    std::string digits = std::to_string(mark_value);
    int exponent = static_cast<int>(digits.size()) - 1;
    int leading = (digits[0] - '0') * 10 + (digits[1] - '0');
    if (digits[2] >= '5') {
        ++leading;
    }
    if (leading == 100) {
        leading = 10;
        ++exponent;
    }
    std::string text(1, static_cast<char>('0' + leading / 10));
    if (leading % 10 != 0) {
        text += decimal_separator;
        text += static_cast<char>('0' + leading % 10);
    }
    return text + 'E' + std::to_string(exponent);
}

char DecimalSeparatorFrom(std::string_view setting) {
    return setting.size() == 1 ? setting[0] : '.';
}

std::optional<std::string> GradeAnswers(const AnswerWalk& walk, char decimal_separator) {
    const std::optional<Grade> grade = GradeOf(walk);
    if (!grade) {
        return std::nullopt;
    }
    return MarkText(grade->MarkValue, decimal_separator);
}
