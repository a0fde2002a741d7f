// The catalogs through the C library's gettext (glibc's libintl).
//
// A server often has no French locale generated, and starts its programs
// with none at all. glibc's gettext still translates there when the
// messages' locale is C.UTF-8 (on every Debian system) and LANGUAGE names
// the language; under the plain C locale it ignores LANGUAGE. So the
// program picks its language itself, then sets exactly that: LC_MESSAGES to
// C.UTF-8 and LANGUAGE to the language. The numbers' and the characters'
// categories are left as they were, and the messages come as UTF-8 whatever
// the locale's character set (bind_textdomain_codeset).
#include <libintl.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "i18n/catalog.hpp"
#include "i18n/catalog_sample.hpp"
#include "i18n/language.hpp"

namespace i18n {

namespace {

constexpr const char* Domain = "quiz";

struct InForce {
    std::string Language{English};
    std::optional<NumberStyle> Numbers;
};

InForce& State() {
    static InForce state;
    return state;
}

// gettext's key for a message with a context: the context, EOT, the message.
std::string ContextKey(std::string_view context, std::string_view msgid) {
    std::string key(context);
    key += '\004';
    key += msgid;
    return key;
}

// The catalog's words for key, or none when it has none.
std::optional<std::string_view> Lookup(const std::string& key) {
    const char* found = dgettext(Domain, key.c_str());
    if (found == nullptr || found == key.c_str() || std::strcmp(found, key.c_str()) == 0) {
        return std::nullopt;
    }
    return std::string_view(found);
}

// The messages' locale set to one under which LANGUAGE counts; false when
// the system has none of the names.
bool UseMessagesLocale() {
    constexpr std::array<const char*, 2> Names{"C.UTF-8", "C.utf8"};
    return std::any_of(Names.begin(), Names.end(), [](const char* name) {
        return std::setlocale(LC_MESSAGES, name) != nullptr;
    });
}

void BindCatalogs(const std::string& folder) {
    bindtextdomain(Domain, folder.c_str());
    bind_textdomain_codeset(Domain, "UTF-8");
}

// What the catalog of the language set in LANGUAGE says for key.
std::optional<std::string_view> LookupIn(std::string_view language, const std::string& key) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): set before any thread, read by gettext alone
    if (setenv("LANGUAGE", std::string(language).c_str(), 1) != 0) {
        return std::nullopt;
    }
    return Lookup(key);
}

}  // namespace

std::string_view Tr(std::string_view msgid) {
    if (State().Language == English) {
        return msgid;
    }
    return Lookup(std::string(msgid)).value_or(msgid);
}

std::string_view TrIn(std::string_view context, std::string_view msgid) {
    if (State().Language == English) {
        return msgid;
    }
    return Lookup(ContextKey(context, msgid)).value_or(msgid);
}

std::string_view UseLanguage(std::string_view language, const std::string& folder) {
    InForce& state = State();
    state = InForce{};
    if (language == English || !UseMessagesLocale()) {
        return state.Language;
    }
    BindCatalogs(folder);
    if (!LookupIn(language, ContextKey(NameContext, NameMessage))) {
        return state.Language;
    }
    state.Language = language;
    const std::string_view sample = TrIn(NumberContext, NumberSample);
    state.Numbers = NumberStyleOfSample(sample);
    return state.Language;
}

std::string_view LanguageInForce() {
    return State().Language;
}

std::optional<std::string> LanguageName(std::string_view language, const std::string& folder) {
    if (language == English) {
        return std::string(NameMessage);
    }
    // Asked in the other language's catalog, then the language in force
    // put back.
    const char* before = std::setlocale(LC_MESSAGES, nullptr);
    const std::string messages_locale = before == nullptr ? "C" : before;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread
    const char* language_before = std::getenv("LANGUAGE");
    const std::optional<std::string> kept =
        language_before == nullptr ? std::nullopt : std::optional<std::string>(language_before);
    std::optional<std::string> name;
    if (UseMessagesLocale()) {
        BindCatalogs(folder);
        if (const auto found = LookupIn(language, ContextKey(NameContext, NameMessage))) {
            name = std::string(*found);
        }
    }
    if (kept) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
        static_cast<void>(setenv("LANGUAGE", kept->c_str(), 1));
    } else {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
        static_cast<void>(unsetenv("LANGUAGE"));
    }
    // NOLINTNEXTLINE(cert-err33-c): the name was the one in force a moment ago
    std::setlocale(LC_MESSAGES, messages_locale.c_str());
    return name;
}

std::optional<NumberStyle> NumberStyleInForce() {
    return State().Numbers;
}

}  // namespace i18n
