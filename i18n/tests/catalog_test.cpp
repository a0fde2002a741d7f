// The catalog looked up for real, with the build's compiled French catalog:
// under C.UTF-8 for the messages, whatever locales the machine has, and a
// catalog missing or a language without one leaving the messages English.
#include <gtest/gtest.h>

#include "i18n/catalog.hpp"
#include "i18n/language.hpp"

namespace {

class Catalog : public ::testing::Test {
protected:
    void TearDown() override { i18n::UseLanguage(i18n::English, BuildCatalogs); }
    const std::string BuildCatalogs = QUIZ_BUILD_LOCALE_DIR;
};

TEST_F(Catalog, FrenchFromTheBuildsCatalog) {
    ASSERT_EQ(i18n::UseLanguage("fr", BuildCatalogs), "fr");
    EXPECT_EQ(i18n::LanguageInForce(), "fr");
    EXPECT_EQ(i18n::Tr("Summary"), "Résumé");
    // A message the catalog lacks is its own words.
    EXPECT_EQ(i18n::Tr("no such message in any catalog"), "no such message in any catalog");
    const std::optional<i18n::NumberStyle> style = i18n::NumberStyleInForce();
    ASSERT_TRUE(style);
    EXPECT_EQ(style->Decimal, ',');
    EXPECT_EQ(i18n::CountText(96000), "96\u202f000");
    EXPECT_EQ(i18n::LanguageName("fr", BuildCatalogs), "Français");
    EXPECT_EQ(i18n::LanguageName("en", BuildCatalogs), "English");
    // Asking another catalog for its name leaves the language in force.
    EXPECT_EQ(i18n::Tr("Summary"), "Résumé");
}

TEST_F(Catalog, EnglishIsTheMessagesOwnBytes) {
    ASSERT_EQ(i18n::UseLanguage("en", BuildCatalogs), "en");
    EXPECT_EQ(i18n::Tr("Summary"), "Summary");
    EXPECT_FALSE(i18n::NumberStyleInForce());
    EXPECT_EQ(i18n::CountText(96000), "96000");
    EXPECT_EQ(i18n::LanguageName("fr", BuildCatalogs), "Français");
}

TEST_F(Catalog, AMissingCatalogIsEnglish) {
    const std::string nowhere = ::testing::TempDir() + "/no-catalogs-here";
    EXPECT_EQ(i18n::UseLanguage("fr", nowhere), "en");
    EXPECT_EQ(i18n::Tr("Summary"), "Summary");
    EXPECT_EQ(i18n::LanguageName("fr", nowhere), std::nullopt);
    // A language the build has no catalog for, however it got here.
    EXPECT_EQ(i18n::UseLanguage("de", BuildCatalogs), "en");
    EXPECT_EQ(i18n::Tr("Summary"), "Summary");
}

}  // namespace
