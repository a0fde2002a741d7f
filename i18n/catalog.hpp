// The teacher's views in the language chosen: each message of the code is
// looked up in that language's catalog (gettext's, compiled from po/ at
// build time), and is its own English words when the language is English,
// when the catalog lacks it, or when the catalog is missing.
//
// The language is the process's, like its locale: chosen once at the start
// (UseLanguage), before the first message. quiz-report runs one report and
// quiz-results.cgi one request per process, so it is never request state
// carried from one request to the next. Nothing here is linked by the quiz
// programs: the students' page is the quiz's own template.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace i18n {

// The message in the language in force: UTF-8, valid for the whole run.
// In English the very bytes of msgid, so that a run with no language asked
// for writes what it always has.
std::string_view Tr(std::string_view msgid);

// The same, for a short word the catalog must tell apart by its use
// ("last" the attempt rule, "last" the page).
std::string_view TrIn(std::string_view context, std::string_view msgid);

// Marks a message for the catalogs without looking it up: for a table made
// at compile time, whose words Tr looks up where they are shown.
constexpr std::string_view Later(std::string_view msgid) {
    return msgid;
}
constexpr std::string_view LaterIn(std::string_view /*context*/, std::string_view msgid) {
    return msgid;
}

// The message with each "{}" replaced by the next value, in order: a
// catalog may put them where its grammar wants them ("{} attempts" is
// "{} tentatives"), but keeps their number and order. A "{}" beyond the
// values stays as it is.
std::string Fill(std::string_view message, std::initializer_list<std::string_view> values);

// Puts language in force, its catalog read from folder (the build's
// share/locale). Returns the language now in force: English when asked
// for, and when the catalog cannot be found or read, so that a missing
// catalog gives a page wholly in English rather than one labelled French.
std::string_view UseLanguage(std::string_view language, const std::string& folder);

std::string_view LanguageInForce();

// The language's name in its own words ("Français"), for the link that
// switches to it; none when its catalog cannot be found, so that no link
// leads to a language the page cannot speak.
std::optional<std::string> LanguageName(std::string_view language, const std::string& folder);

// How the language in force writes numbers: its decimal separator and the
// bytes between groups of three digits, read from its catalog's rendering
// of a sample number. None in English: there the machine's regional
// settings give the separator, as they always have, and counts are bare.
struct NumberStyle {
    char Decimal = '.';
    std::string Thousands;
};
std::optional<NumberStyle> NumberStyleInForce();

// A count as the language in force writes it: "96 000" in French (a narrow
// no-break space between the groups), "96000" in English.
std::string CountText(std::uint64_t count);

}  // namespace i18n
