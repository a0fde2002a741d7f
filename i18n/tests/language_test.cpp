// The language choice and the number style, as tables: the header a
// browser sends, the environment a shell or cron gives, and what a
// catalog's sample number means.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "i18n/catalog.hpp"
#include "i18n/catalog_sample.hpp"
#include "i18n/language.hpp"

namespace {

constexpr std::array<std::string_view, 2> EnglishAndFrench{"en", "fr"};

struct HeaderCase {
    std::string_view Header;
    std::string_view Expected;
};

TEST(AcceptLanguage, ThePreferredOfferedLanguageWins) {
    const std::string huge_french = "fr," + std::string(i18n::MaxAcceptLanguageBytes, 'x');
    const std::string many_entries = [] {
        // As many entries of a language not offered as are read, then
        // French: past the bound.
        std::string header;
        for (std::size_t k = 0; k < i18n::MaxAcceptLanguageEntries; ++k) {
            header += "de;q=0.9,";
        }
        return header + "fr";
    }();
    const std::array<HeaderCase, 30> cases{{
        {"fr", "fr"},
        {"fr-FR", "fr"},
        {"FR-ca", "fr"},
        {"fr-FR,fr;q=0.9,en-US;q=0.8,en;q=0.7", "fr"},
        {"en-US,en;q=0.9,fr;q=0.8", "en"},
        {"de-DE,de;q=0.9,fr;q=0.8,en;q=0.7", "fr"},  // the first offered by weight
        {"de, en;q=0.5, fr;q=0.6", "fr"},
        {"en;q=0.5, fr;q=0.5", "en"},  // equal weights: the earlier
        {"fr;q=0.5, en;q=0.5", "fr"},
        {"en;q=0.001, fr;q=0.002", "fr"},
        {"fr;q=0, en;q=0.1", "en"},  // q=0: not acceptable at all
        {"fr;q=0", "en"},
        {"fr ; q=0.8 , en ; q = 0.9", "fr"},  // a weight with blanks inside is unreadable
        {"  fr  ", "fr"},
        {"fr,", "fr"},
        {",,,fr", "fr"},
        {"*", "en"},
        {"*;q=0.5, fr;q=0.4", "en"},
        {"de", "en"},
        {"", "en"},
        {"frx", "en"},          // a language of its own, not French
        {"f", "en"},            // too short to be a language
        {"fr;q=1.5", "en"},     // weights end at 1
        {"fr;q=0.5000", "en"},  // three decimals at most
        {"fr;q=-1", "en"},
        {"fr;level=1", "en"},  // a parameter that is not the weight
        {"fr-", "en"},
        {"1fr", "en"},
        {"fr\x01\xff", "en"},
        {"\xc3\xa9, fr;q=0.1", "fr"},  // garbage entries are skipped, not fatal
    }};
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(i18n::LanguageOfAcceptLanguage(c.Header, EnglishAndFrench), c.Expected)
            << "Accept-Language: " << c.Header;
    }
    EXPECT_EQ(i18n::LanguageOfAcceptLanguage(huge_french, EnglishAndFrench), "en");
    EXPECT_EQ(i18n::LanguageOfAcceptLanguage(many_entries, EnglishAndFrench), "en");
    // One fewer before it: French is the last entry read.
    EXPECT_EQ(i18n::LanguageOfAcceptLanguage(many_entries.substr(std::string("de;q=0.9,").size()),
                                             EnglishAndFrench),
              "fr");
    EXPECT_EQ(i18n::LanguageOfAcceptLanguage("fr", std::span<const std::string_view>()), "en");
}

struct VariablesCase {
    i18n::LanguageVariables Variables;
    std::string_view Expected;
};

TEST(LanguageVariables, LanguageThenTheLocaleOfMessagesInTheirOrder) {
    const std::array<VariablesCase, 14> cases{{
        {{}, "en"},  // cron: nothing set
        {{"", "", "", "C"}, "en"},
        {{"", "", "", "C.UTF-8"}, "en"},
        {{"", "", "", "fr_FR.UTF-8"}, "fr"},
        {{"", "", "", "fr_CA"}, "fr"},
        {{"", "", "fr_FR.UTF-8", "en_US.UTF-8"}, "fr"},             // LC_MESSAGES over LANG
        {{"", "en_GB.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8"}, "en"},  // LC_ALL over both
        {{"", "C", "fr_FR.UTF-8", ""}, "en"},
        {{"", "fr_FR@euro", "", ""}, "fr"},
        {{"fr", "C", "", ""}, "fr"},                  // LANGUAGE first
        {{"de:fr:en", "", "", "en_US.UTF-8"}, "fr"},  // its first offered entry
        {{"en:fr", "", "", "fr_FR.UTF-8"}, "en"},
        {{"de", "", "", "fr_FR.UTF-8"}, "fr"},  // none offered: the locale
        {{"", "", "", "de_DE.UTF-8"}, "en"},    // not offered
    }};
    for (const VariablesCase& c : cases) {
        EXPECT_EQ(i18n::LanguageOfVariables(c.Variables, EnglishAndFrench), c.Expected)
            << "LANGUAGE=" << c.Variables.Language << " LC_ALL=" << c.Variables.LcAll
            << " LC_MESSAGES=" << c.Variables.LcMessages << " LANG=" << c.Variables.Lang;
    }
}

TEST(NumberStyle, ReadFromTheCatalogsSample) {
    const std::optional<i18n::NumberStyle> french = i18n::NumberStyleOfSample("1\u202f234,5");
    ASSERT_TRUE(french);
    EXPECT_EQ(french->Decimal, ',');
    EXPECT_EQ(french->Thousands, "\u202f");
    const std::optional<i18n::NumberStyle> bare = i18n::NumberStyleOfSample("1234.5");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->Decimal, '.');
    EXPECT_EQ(bare->Thousands, "");
    // A sample the program cannot read leaves the machine's style.
    for (const std::string_view wrong : {"", "1234", "1234;5", "12 34,5", "1 234,50", "x"}) {
        EXPECT_FALSE(i18n::NumberStyleOfSample(wrong)) << wrong;
    }
}

TEST(NumberStyle, CountsGroupedByThree) {
    const std::array<std::pair<std::uint64_t, std::string_view>, 7> cases{{
        {0, "0"},
        {999, "999"},
        {1000, "1\u202f000"},
        {96000, "96\u202f000"},
        {100000, "100\u202f000"},
        {1234567, "1\u202f234\u202f567"},
        {18446744073709551615ULL, "18\u202f446\u202f744\u202f073\u202f709\u202f551\u202f615"},
    }};
    for (const auto& [count, expected] : cases) {
        EXPECT_EQ(i18n::GroupedDigits(count, "\u202f"), expected) << count;
    }
    EXPECT_EQ(i18n::GroupedDigits(96000, ""), "96000");
}

TEST(Fill, EachHoleTakesTheNextValue) {
    EXPECT_EQ(i18n::Fill("{}\u2013{} of {}", {"101", "200", "950"}), "101\u2013200 of 950");
    EXPECT_EQ(i18n::Fill("no hole", {"x"}), "no hole");
    EXPECT_EQ(i18n::Fill("{} and {}", {"one"}), "one and {}");
    EXPECT_EQ(i18n::Fill("{}{}", {"a", "b"}), "ab");
    EXPECT_EQ(i18n::Fill("{", {"a"}), "{");
}

}  // namespace
