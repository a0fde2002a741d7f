// Where the C library has no gettext (the Windows build: MinGW-w64 has no
// libintl in Debian), every view speaks English, its own words.
#include "i18n/catalog.hpp"
#include "i18n/catalog_sample.hpp"
#include "i18n/language.hpp"

namespace i18n {

std::string_view Tr(std::string_view msgid) {
    return msgid;
}

std::string_view TrIn(std::string_view /*context*/, std::string_view msgid) {
    return msgid;
}

std::string_view UseLanguage(std::string_view /*language*/, const std::string& /*folder*/) {
    return English;
}

std::string_view LanguageInForce() {
    return English;
}

std::optional<std::string> LanguageName(std::string_view language, const std::string& /*folder*/) {
    return language == English ? std::optional<std::string>(NameMessage) : std::nullopt;
}

std::optional<NumberStyle> NumberStyleInForce() {
    return std::nullopt;
}

}  // namespace i18n
