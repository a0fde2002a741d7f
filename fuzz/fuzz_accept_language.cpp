// The Accept-Language reader on any header a client can send.
//
// Besides crashes: the answer is always one of the languages offered
// (English for nothing offered), a header past the reader's bound is
// English whatever it holds, and putting an entry the reader cannot use in
// front of a header changes nothing, since such entries are skipped (while
// the header stays within the entries read: the bound counts them too).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "i18n/language.hpp"

namespace {

constexpr std::array<std::string_view, 3> Offered{"en", "fr", "de"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    const std::string_view chosen = i18n::LanguageOfAcceptLanguage(header, Offered);
    FUZZ_REQUIRE(chosen == "en" || chosen == "fr" || chosen == "de");
    FUZZ_REQUIRE(i18n::LanguageOfAcceptLanguage(header, {}) == "en");
    const auto entries =
        static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')) + 1;
    if (header.size() + 16 <= i18n::MaxAcceptLanguageBytes &&
        entries < i18n::MaxAcceptLanguageEntries) {
        FUZZ_REQUIRE(i18n::LanguageOfAcceptLanguage("\x01garbage;q=x," + header, Offered) ==
                     chosen);
    }
    FUZZ_REQUIRE(i18n::LanguageOfAcceptLanguage(
                     header + std::string(i18n::MaxAcceptLanguageBytes, ' '), Offered) == "en");
    return 0;
}
