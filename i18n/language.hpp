// Which language the teacher's views speak. A language is named by its
// code ("en", "fr"): English is the programs' own words, and every other
// language is a catalog the build compiled from po/CODE.po, so that a school
// adds one with a file and no code.
//
// Choosing reads only texts (a header, the environment's values) against
// the languages offered; it names no file and looks at nothing else, so the
// unit tests feed it any text.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace i18n {

inline constexpr std::string_view English = "en";

// English first, then one per catalog built in (sorted by code).
std::span<const std::string_view> OfferedLanguages();

// The language an Accept-Language header prefers among those offered: the
// highest q-value wins, the earlier of two equal ones; "fr-CA" asks for
// "fr", and "*" for the first offered. English when the header names none
// of them, or is garbage, or longer than a real browser sends (the reader
// stops at a bound and never walks further).
// The bounds: a longer header is English outright, and entries past the
// last counted (empty ones aside) are not read. Browsers send a few dozen
// bytes; the longest list a user can build in one stays far below both.
inline constexpr std::size_t MaxAcceptLanguageBytes = 4096;
inline constexpr std::size_t MaxAcceptLanguageEntries = 64;
std::string_view LanguageOfAcceptLanguage(std::string_view header,
                                          std::span<const std::string_view> offered);

// The environment's say, as the command line reads it.
struct LanguageVariables {
    std::string_view Language;    // LANGUAGE: "fr:en", a list by preference
    std::string_view LcAll;       // LC_ALL
    std::string_view LcMessages;  // LC_MESSAGES
    std::string_view Lang;        // LANG
};

// The language the environment asks for: the first entry of LANGUAGE that
// is offered, else the language of the locale that governs messages (the
// first set of LC_ALL, LC_MESSAGES, LANG, in that order: "fr_FR.UTF-8" is
// "fr"). English for the C locale, for none at all, and for a language not
// offered.
std::string_view LanguageOfVariables(const LanguageVariables& variables,
                                     std::span<const std::string_view> offered);

// The offered language whose code is code, compared without case; empty
// when none is.
std::string_view OfferedLanguage(std::string_view code, std::span<const std::string_view> offered);

// The code of a language tag or a locale name: its letters up to the first
// '-', '_', '.' or '@', lower case; empty when that is not two or three
// letters (C, POSIX, garbage).
std::string_view LanguageCodeOf(std::string_view tag);

}  // namespace i18n
