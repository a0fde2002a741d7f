#include "driver/visit_log.hpp"

#include <array>

#include "form/split_query.hpp"
#include "form/url_decode.hpp"

namespace {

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
    const auto month = static_cast<std::size_t>(time.Month - 1) % 12;
    const auto day = static_cast<std::size_t>(time.DayOfWeek) % 7;
    const char separator =
        settings.TimeSeparator.size() == 1 ? settings.TimeSeparator[0] : BuiltInTimeSeparator;
    std::string text = "* ";
    AppendTwoDigits(text, time.Day);
    text += ' ';
    text += NameOr(settings.MonthNames[month], BuiltInMonthNames[month]);
    text += ' ';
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

void AppendLogField(std::string& line, std::string_view text) {
    if (!line.empty()) {
        line += ',';
    }
    line += '"';
    for (const char c : text) {
        if (c == '"') {
            line += '"';
        }
        line += c;
    }
    line += '"';
}

std::string RecordVisit(FieldTable& table, std::string_view date_text, std::string_view address,
                        std::string_view query) {
    std::string line;
    AppendLogField(line, date_text);
    AppendLogField(line, address);
    const std::size_t count = SplitQuery(table, query);
    for (std::size_t k = 0; k < count; ++k) {
        // Names are decoded too, though nothing reads them: a bad escape in
        // a name ends the run like one in a value.
        UrlDecode(table[k].Name);
        if (!table[k].Value.empty()) {
            UrlDecode(table[k].Value);
        }
        AppendLogField(line, table[k].Value);
    }
    line += LogLineEnd;
    return line;
}
