#include "report/formats/log_date.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "form/digit_value.hpp"

namespace report::formats {

namespace {

// A month's name (UTF-8, compared with ASCII letters' case aside) and its
// number.
using MonthName = std::pair<std::string_view, int>;

// Every set of names a log may hold maps each name to the same month in
// the others, so one table serves: the quiz program's built-in names, the
// English ones, and those of the French locales (with their full stops).
constexpr std::array<MonthName, 28> MonthNames{{
    {"Jan", 1},          {"janv.", 1},
    {"F\xc3\xa9v", 2},   {"Feb", 2},
    {"f\xc3\xa9vr.", 2}, {"Mar", 3},
    {"mars", 3},         {"Avr", 4},
    {"Apr", 4},          {"avril", 4},
    {"Mai", 5},          {"May", 5},
    {"Jun", 6},          {"juin", 6},
    {"Jul", 7},          {"juil.", 7},
    {"Ao\xc3\xbb", 8},   {"Aug", 8},
    {"ao\xc3\xbbt", 8},  {"Sep", 9},
    {"sept.", 9},        {"Oct", 10},
    {"oct.", 10},        {"Nov", 11},
    {"nov.", 11},        {"D\xc3\xa9\x63", 12},
    {"Dec", 12},         {"d\xc3\xa9\x63.", 12},
}};

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<int> MonthOf(std::string_view name) {
    const auto* found =
        std::find_if(MonthNames.begin(), MonthNames.end(), [name](const MonthName& m) {
            return std::equal(name.begin(), name.end(), m.first.begin(), m.first.end(),
                              [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
        });
    return found == MonthNames.end() ? std::nullopt : std::optional(found->second);
}

// count decimal digits at the front of text, as a number; text moves past them.
std::optional<int> TakeDigits(std::string_view& text, std::size_t count) {
    if (text.size() < count) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int digit = DigitValue(text[k], 10);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    text.remove_prefix(count);
    return value;
}

bool Take(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) {
        return false;
    }
    text.remove_prefix(expected.size());
    return true;
}

// A word up to the next space (the month's name), or up to ")" (the day's).
std::string_view TakeUntil(std::string_view& text, char end) {
    const std::size_t at = std::min(text.find(end), text.size());
    const std::string_view word = text.substr(0, at);
    text.remove_prefix(at);
    return word;
}

int DaysIn(int month, int year) {
    constexpr std::array<int, 12> Days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::optional<LogDate> ReadLogDate(std::string_view text) {
    LogDate date;
    if (!Take(text, "* ")) {
        return std::nullopt;
    }
    const std::optional<int> day = TakeDigits(text, 2);
    if (!day || !Take(text, " ")) {
        return std::nullopt;
    }
    const std::optional<int> month = MonthOf(TakeUntil(text, ' '));
    if (!month || !Take(text, " ")) {
        return std::nullopt;
    }
    const std::optional<int> year = TakeDigits(text, 4);
    if (!year || !Take(text, " (")) {
        return std::nullopt;
    }
    // The day's name is not checked against the date: a setting may name
    // days in any language, and the date alone says which day it was.
    const std::string_view day_name = TakeUntil(text, ')');
    if (day_name.empty() || !Take(text, ") ")) {
        return std::nullopt;
    }
    const std::optional<int> hour = TakeDigits(text, 2);
    // The time's separator is a setting's single character.
    if (!hour || text.empty() || DigitValue(text.front(), 10) >= 0) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const std::optional<int> minute = TakeDigits(text, 2);
    // Spreadsheets count days from 1900: an earlier year is no date of theirs.
    if (!minute || !text.empty() || *year < 1900 || *day < 1 || *day > DaysIn(*month, *year) ||
        *hour > 23 || *minute > 59) {
        return std::nullopt;
    }
    date.Year = *year;
    date.Month = *month;
    date.Day = *day;
    date.Hour = *hour;
    date.Minute = *minute;
    return date;
}

}  // namespace report::formats
