/*
 * Checks how regional settings are read from the locale that the environment names: the separator
 * found inside a time format, then month names, day names and the decimal separator. The tests set
 * environment variables, read the settings, then remove the variables and return the process
 * locale to "C", because both are shared by the whole test program. A test that needs a generated
 * locale asserts IsGenerated first, so a machine without it fails there and not on a puzzling
 * name.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/platform.hpp"
#include "platform/time_format.hpp"

namespace {

TEST(TimeSeparatorFromFormat, TextBetweenHourAndMinute) {
    // %T and %R hold their colon implicitly, so they give ":" with no literal text to copy.
    // Literal text is kept whole, blanks included: "%OH h %OM" gives " h ". Without both an hour
    // and a minute, as in "%p %M" or "%H", the result is empty.
    const std::pair<const char*, const char*> cases[] = {{"%T", ":"},
                                                         {"%R", ":"},
                                                         {"%H:%M:%S", ":"},
                                                         {"%H.%M.%S", "."},
                                                         {"%I:%M:%S %p", ":"},
                                                         {"%OH h %OM", " h "},
                                                         {"%Hh%M", "h"},
                                                         {"%H%M", ""},
                                                         {"%p %M", ""},
                                                         {"", ""},
                                                         {"%", ""},
                                                         {"%H", ""}};
    for (const auto& [format, separator] : cases) {
        EXPECT_EQ(platform::TimeSeparatorFromFormat(format), separator) << format;
    }
}

// Reads the settings of a named locale the way the program does at start.
platform::RegionalSettings SettingsUnder(const char* locale) {
    // LC_ALL outranks LANG and the single LC_ variables, so this one setting decides every
    // category.
    setenv("LC_ALL", locale, 1);
    platform::RegionalSettings settings = platform::ReadRegionalSettings();
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
    return settings;
}

TEST(RegionalSettings, BareLocaleGivesNothing) {
    const platform::RegionalSettings settings = SettingsUnder("C");
    EXPECT_EQ(settings.MonthNames[0], "");
    EXPECT_EQ(settings.DayNames[0], "");
    EXPECT_EQ(settings.TimeSeparator, "");
    EXPECT_EQ(settings.DecimalSeparator, "");
}

// scripts/build-deps generates the locales these tests read.
bool IsGenerated(const char* locale) {
    // A successful setlocale switches the whole process, hence the reset below; a failed one
    // returns null and changes nothing.
    const bool generated = std::setlocale(LC_ALL, locale) != nullptr;
    std::setlocale(LC_ALL, "C");
    return generated;
}

TEST(RegionalSettings, FrenchNamesAreConvertedToWindows1252) {
    ASSERT_TRUE(IsGenerated("fr_FR.UTF-8"));
    const platform::RegionalSettings settings = SettingsUnder("fr_FR.UTF-8");
    EXPECT_EQ(settings.MonthNames[1], "f\xe9vr.");
    EXPECT_EQ(settings.MonthNames[7], "ao\xfbt");
    // The literal is split because c is a hex digit: in one piece, the escape would run on and
    // take it in.
    EXPECT_EQ(settings.MonthNames[11],
              "d\xe9"
              "c.");
    EXPECT_EQ(settings.DayNames[0], "dim.");
    EXPECT_EQ(settings.DayNames[6], "sam.");
    EXPECT_EQ(settings.TimeSeparator, ":");
    EXPECT_EQ(settings.DecimalSeparator, ",");
}

// Each category may name another locale: the names are read in the
// character set of LC_TIME's locale, whatever LC_CTYPE says, and the decimal
// separator comes from LC_NUMERIC's alone.
TEST(RegionalSettings, CategoriesFromDifferentLocales) {
    ASSERT_TRUE(IsGenerated("fr_FR.UTF-8"));
    struct Mix {
        const char* lang;
        const char* ctype;
        const char* time;
        const char* decimal;
    };
    // LC_NUMERIC is not set, so it falls back to LANG: the first row expects no decimal separator
    // although its month names are French.
    const Mix mixes[] = {{"C", "C", "fr_FR.UTF-8", ""},
                         {"fr_FR.UTF-8", "C", "fr_FR.UTF-8", ","},
                         {"fr_FR.UTF-8", "C.UTF-8", "fr_FR.UTF-8", ","},
                         {"fr_FR.UTF-8", "fr_FR.UTF-8", "C", ","}};
    for (const Mix& mix : mixes) {
        setenv("LANG", mix.lang, 1);
        setenv("LC_CTYPE", mix.ctype, 1);
        setenv("LC_TIME", mix.time, 1);
        const platform::RegionalSettings settings = platform::ReadRegionalSettings();
        unsetenv("LANG");
        unsetenv("LC_CTYPE");
        unsetenv("LC_TIME");
        std::setlocale(LC_ALL, "C");
        const bool french = std::string(mix.time) != "C";
        EXPECT_EQ(settings.MonthNames[1], french ? "f\xe9vr." : "") << mix.ctype << " " << mix.time;
        EXPECT_EQ(settings.MonthNames[7], french ? "ao\xfbt" : "") << mix.ctype << " " << mix.time;
        EXPECT_EQ(settings.DayNames[0], french ? "dim." : "") << mix.ctype << " " << mix.time;
        EXPECT_EQ(settings.DecimalSeparator, mix.decimal) << mix.lang;
    }
}

TEST(RegionalSettings, EnglishUsesTheFullStop) {
    ASSERT_TRUE(IsGenerated("en_US.UTF-8"));
    const platform::RegionalSettings settings = SettingsUnder("en_US.UTF-8");
    EXPECT_EQ(settings.MonthNames[0], "Jan");
    EXPECT_EQ(settings.DayNames[0], "Sun");
    EXPECT_EQ(settings.DecimalSeparator, ".");
}

}  // namespace
