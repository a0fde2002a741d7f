/*
 * Builds the text of one visit line from a local time and a decoded query. The date text is made
 * apart and comes in as the line's first field, before the address and the query's values. No
 * state is kept between calls.
 */
#include "driver/visit_log.hpp"

#include <array>

namespace {

// The last name spells its c as \x63: a plain c is a hex digit and would be read as part of the
// \xe9 escape.
constexpr std::array<std::string_view, 12> BuiltInMonthNames{
    "Jan", "F\xe9v", "Mar", "Avr", "Mai", "Jun", "Jul", "Ao\xfb", "Sep", "Oct", "Nov", "D\xe9\x63"};
constexpr std::array<std::string_view, 7> BuiltInDayNames{"Dim", "Lun", "Mar", "Mer",
                                                          "Jeu", "Ven", "Sam"};
constexpr char BuiltInTimeSeparator = ':';

std::string_view NameOr(const std::string& name, std::string_view built_in) {
    return name.empty() ? built_in : std::string_view(name);
}

void AppendTwoDigits(std::string& text, int value) {
    text += static_cast<char>('0' + value / 10 % 10);
    text += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string FormatDateText(const platform::LocalTime& time,
                           const platform::RegionalSettings& settings) {
    // The remainders keep both indexes inside the name tables whatever numbers the time holds.
    const auto month = static_cast<std::size_t>(time.Month - 1) % 12;
    const auto day = static_cast<std::size_t>(time.DayOfWeek) % 7;
    const char separator =
        settings.TimeSeparator.size() == 1 ? settings.TimeSeparator[0] : BuiltInTimeSeparator;
    std::string text = "* ";
    AppendTwoDigits(text, time.Day);
    text += ' ';
    text += NameOr(settings.MonthNames[month], BuiltInMonthNames[month]);
    text += ' ';
    // For 2024 this writes 20, and the next call, which keeps only the last two digits, writes 24.
    AppendTwoDigits(text, time.Year / 100);
    AppendTwoDigits(text, time.Year);
    text += " (";
    text += NameOr(settings.DayNames[day], BuiltInDayNames[day]);
    text += ") ";
    AppendTwoDigits(text, time.Hour);
    text += separator;
    AppendTwoDigits(text, time.Minute);
    return text;
}

std::string RecordVisit(const FieldTable& table, std::size_t count, std::string_view date_text,
                        std::string_view address) {
    std::string line;
    AppendLogField(line, date_text);
    AppendLogField(line, address);
    for (std::size_t k = 0; k < count; ++k) {
        AppendLogField(line, table[k].Value);
    }
    line += LogLineEnd;
    return line;
}
