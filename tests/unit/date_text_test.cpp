/*
 * Checks the line FormatDateText builds from a date and the regional settings. Each test sets only
 * the settings it is about, so anything unset must come out as the built-in three-letter French
 * name or a colon. The fourth number of a date is its day of the week, 0 for Sunday, and the name
 * in brackets follows from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/visit_log.hpp"

namespace {

platform::RegionalSettings NoSettings() {
    return {};
}

TEST(DateText, BuiltInNamesWhenTheSettingsGiveNone) {
    // Sunday 7 March 2004, 9:05
    EXPECT_EQ(FormatDateText({2004, 3, 7, 0, 9, 5}, NoSettings()), "* 07 Mar 2004 (Dim) 09:05");
    // Saturday 1 January 2005, midnight
    EXPECT_EQ(FormatDateText({2005, 1, 1, 6, 0, 0}, NoSettings()), "* 01 Jan 2005 (Sam) 00:00");
}

TEST(DateText, BuiltInNamesAreWindows1252) {
    EXPECT_EQ(FormatDateText({2026, 2, 28, 6, 23, 59}, NoSettings()),
              "* 28 F\xe9v 2026 (Sam) 23:59");
    EXPECT_EQ(FormatDateText({2026, 8, 15, 6, 12, 0}, NoSettings()),
              "* 15 Ao\xfb 2026 (Sam) 12:00");
    // The literal is split because c is a hex digit: in one piece, \xe9c would be read as a single
    // escape.
    EXPECT_EQ(FormatDateText({2026, 12, 15, 2, 5, 7}, NoSettings()),
              "* 15 D\xe9"
              "c 2026 (Mar) 05:07");
}

TEST(DateText, NamesAndSeparatorFromTheSettings) {
    platform::RegionalSettings settings;
    // Months count from 0 here, so index 2 is March, month 3 of the date.
    settings.MonthNames[2] = std::string("mars");
    settings.DayNames[0] = std::string("dim.");
    settings.TimeSeparator = std::string(".");
    EXPECT_EQ(FormatDateText({2004, 3, 7, 0, 9, 5}, settings), "* 07 mars 2004 (dim.) 09.05");
}

TEST(DateText, SeparatorOfSeveralCharactersFallsBackToColon) {
    platform::RegionalSettings settings;
    settings.TimeSeparator = std::string(" h ");
    EXPECT_EQ(FormatDateText({2004, 3, 7, 0, 9, 5}, settings), "* 07 Mar 2004 (Dim) 09:05");
}

TEST(DateText, MissingNamesAreReplacedOneByOne) {
    platform::RegionalSettings settings;
    settings.MonthNames[0] = std::string("janv.");
    EXPECT_EQ(FormatDateText({2005, 1, 1, 6, 0, 0}, settings), "* 01 janv. 2005 (Sam) 00:00");
    EXPECT_EQ(FormatDateText({2005, 2, 1, 2, 0, 0}, settings), "* 01 F\xe9v 2005 (Mar) 00:00");
}

}  // namespace
