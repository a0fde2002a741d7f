// The visit log's date text read back as a calendar date and time, for a
// spreadsheet's date cell. The quiz program writes "* dd mmm yyyy (ddd)
// hh:nn", the month's and the day's names and the time's separator taken
// from the server's regional settings: only names known to stand for one
// month are read (the program's built-in French ones, the English ones,
// and the French ones of the C library's locales), so that a date is never
// guessed at; any other text stays text.
#pragma once

#include <optional>
#include <string_view>

namespace report::formats {

struct LogDate {
    int Year = 0;
    int Month = 0;  // 1 to 12
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
};

// The date of a log's date text as the CSV files hold it (UTF-8); empty
// when its layout, its month's name or its figures cannot be read surely
// (a day the month does not have, hour 24).
std::optional<LogDate> ReadLogDate(std::string_view text);

}  // namespace report::formats
