// The log's date text read back for a spreadsheet's date cell: only what
// is surely a date becomes one; anything else stays text.
#include "report/formats/log_date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace report {

namespace {

TEST(ReadLogDate, ReadsTheNamesOfEachSettingTheServerMayHave) {
    struct Case {
        std::string_view Text;  // UTF-8, as the CSV files hold it
        formats::LogDate Date;
    };
    const Case cases[] = {
        // The quiz program's built-in names (no regional settings).
        {"* 12 Mar 2024 (Mar) 09:05", {2024, 3, 12, 9, 5}},
        {"* 01 F\xc3\xa9v 2024 (Jeu) 00:00", {2024, 2, 1, 0, 0}},
        {"* 15 Ao\xc3\xbb 2023 (Mar) 23:59", {2023, 8, 15, 23, 59}},
        {"* 24 D\xc3\xa9\x63 2025 (Mer) 18:30", {2025, 12, 24, 18, 30}},
        // English settings, and another time separator.
        {"* 03 May 2024 (Fri) 14.07", {2024, 5, 3, 14, 7}},
        {"* 29 Feb 2024 (Thu) 08:00", {2024, 2, 29, 8, 0}},
        // French settings of the C library: full stops, longer names.
        {"* 05 f\xc3\xa9vr. 2024 (lun.) 10:15", {2024, 2, 5, 10, 15}},
        {"* 11 avril 2024 (jeu.) 10:15", {2024, 4, 11, 10, 15}},
        {"* 20 ao\xc3\xbbt 2024 (mar.) 10:15", {2024, 8, 20, 10, 15}},
        {"* 02 JUIL. 2024 (mar.) 07:45", {2024, 7, 2, 7, 45}},  // case aside
    };
    for (const Case& c : cases) {
        const std::optional<formats::LogDate> date = formats::ReadLogDate(c.Text);
        ASSERT_TRUE(date) << c.Text;
        EXPECT_EQ(date->Year, c.Date.Year) << c.Text;
        EXPECT_EQ(date->Month, c.Date.Month) << c.Text;
        EXPECT_EQ(date->Day, c.Date.Day) << c.Text;
        EXPECT_EQ(date->Hour, c.Date.Hour) << c.Text;
        EXPECT_EQ(date->Minute, c.Date.Minute) << c.Text;
    }
}

TEST(ReadLogDate, LeavesWhatIsNotSurelyADateAsText) {
    const std::string_view texts[] = {
        "",
        "12 Mar 2024 (Mar) 09:05",   // no star
        "* 12 Mrz 2024 (Di) 09:05",  // a month's name of another language
        "* 12 M\xc3\xa4r 2024 (Di) 09:05",
        "* 30 F\xc3\xa9v 2024 (Ven) 09:05",  // a day the month does not have
        "* 29 Feb 2023 (Wed) 09:05",         // not a leap year
        "* 00 Jan 2024 (Lun) 09:05",
        "* 12 Mar 2024 (Mar) 24:00",
        "* 12 Mar 2024 (Mar) 09:60",
        "* 12 Mar 1899 (Mar) 09:05",  // before the spreadsheets' first day
        "* 2 Mar 2024 (Mar) 09:05",   // one digit
        "* 12 Mar 24 (Mar) 09:05",
        "* 12 Mar 2024 09:05",  // no day's name
        "* 12 Mar 2024 () 09:05",
        "* 12 Mar 2024 (Mar) 0905",    // no separator
        "* 12 Mar 2024 (Mar) 09:05 ",  // something after
        "* 12 Mar 2024 (Mar) 09:05:30",
    };
    for (const std::string_view text : texts) {
        EXPECT_FALSE(formats::ReadLogDate(text)) << text;
    }
}

}  // namespace

}  // namespace report
