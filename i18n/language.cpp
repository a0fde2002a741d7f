/*
 * Reduces language tags and locale names to one of the languages offered. LanguageCodeOf cuts a
 * text down to its code, and OfferedLanguage looks that code up; an empty view from either means
 * no match, so LanguageOfVariables can chain them and fall back to English. A match is the list's
 * own entry, not a slice of the text that was read, so it doesn't depend on that text staying
 * alive.
 */
#include "i18n/language.hpp"

#include <algorithm>
#include <array>

#include "i18n_languages.hpp"

namespace i18n {

namespace {

// English has to stay at the front: "*" in an Accept-Language header takes the first entry.
constexpr std::array<std::string_view, CatalogLanguages.size() + 1> Offered = [] {
    std::array<std::string_view, CatalogLanguages.size() + 1> all{};
    all[0] = English;
    std::copy(CatalogLanguages.begin(), CatalogLanguages.end(), all.begin() + 1);
    return all;
}();

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Only the code's capitals are folded, so the offered entries must be lower case: "FR" finds "fr".
std::string_view OfferedLanguage(std::string_view code, std::span<const std::string_view> offered) {
    const auto found = std::find_if(offered.begin(), offered.end(), [code](std::string_view own) {
        return std::equal(own.begin(), own.end(), code.begin(), code.end(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        });
    });
    return found == offered.end() ? std::string_view() : *found;
}

std::span<const std::string_view> OfferedLanguages() {
    return Offered;
}

std::string_view LanguageCodeOf(std::string_view tag) {
    const std::size_t end = std::min(tag.find_first_of("-_.@"), tag.size());
    const std::string_view code = tag.substr(0, end);
    // The "C" of "C.UTF-8" is too short and "POSIX" too long, so neither names a language.
    if (code.size() < 2 || code.size() > 3 ||
        !std::all_of(code.begin(), code.end(), IsAsciiLetter)) {
        return {};
    }
    return code;
}

std::string_view LanguageOfVariables(const LanguageVariables& variables,
                                     std::span<const std::string_view> offered) {
    std::string_view list = variables.Language;
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(':'), list.size());
        const std::string_view found =
            OfferedLanguage(LanguageCodeOf(list.substr(0, end)), offered);
        if (!found.empty()) {
            return found;
        }
        // The last entry has no ':' after it, so end + 1 would pass the end of the list; the bound
        // leaves it empty and ends the loop.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    // The first of them that is set governs messages, as in the C library.
    const std::array<std::string_view, 3> locales{variables.LcAll, variables.LcMessages,
                                                  variables.Lang};
    const auto* const governing = std::find_if(
        locales.begin(), locales.end(), [](std::string_view locale) { return !locale.empty(); });
    if (governing == locales.end()) {
        return English;
    }
    // Only the governing locale counts: LC_ALL=C gives English even when LANG is French.
    const std::string_view found = OfferedLanguage(LanguageCodeOf(*governing), offered);
    return found.empty() ? English : found;
}

}  // namespace i18n
