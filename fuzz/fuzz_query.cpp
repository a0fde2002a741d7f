// Splitting and decoding of any query text, as the web server can pass it.
//
// Besides crashes and sanitizer reports, checks what the split and the
// decoding must give for every input: the pairs put back together are the
// query, and decoding is the inverse of escaping every byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "form/field_table.hpp"
#include "form/split_query.hpp"
#include "form/url_decode.hpp"
#include "fuzz/fuzz_target.hpp"
#include "run/run_error.hpp"

namespace {

// The stored pairs, joined again with "=" and "&", must be the front of the
// query; what the splitter left after them holds no further pair, unless the
// table was full.
void CheckSplit(const FieldTable& table, std::size_t count, std::string_view query) {
    FUZZ_REQUIRE(count <= table.size());
    std::string joined;
    for (std::size_t k = 0; k < count; ++k) {
        FUZZ_REQUIRE(table[k].Name.find('=') == std::string::npos);
        FUZZ_REQUIRE(table[k].Value.find('&') == std::string::npos);
        if (k > 0) {
            joined += '&';
        }
        joined += table[k].Name;
        joined += '=';
        joined += table[k].Value;
    }
    FUZZ_REQUIRE(query.substr(0, joined.size()) == joined);
    const std::string_view rest = query.substr(joined.size());
    if (count == table.size()) {
        FUZZ_REQUIRE(rest.empty() || rest.front() == '&');
    } else if (count == 0) {
        FUZZ_REQUIRE(rest.find('=') == std::string_view::npos);
    } else {
        FUZZ_REQUIRE(rest.empty() ||
                     (rest.front() == '&' && rest.find('=') == std::string_view::npos));
    }
    for (std::size_t k = count; k < table.size(); ++k) {
        FUZZ_REQUIRE(table[k].Name.empty() && table[k].Value.empty());
    }
}

// Every byte as "%" and two hexadecimal digits, in both cases of letter.
std::string EscapeEveryByte(const std::string& text) {
    constexpr std::string_view Upper = "0123456789ABCDEF";
    constexpr std::string_view Lower = "0123456789abcdef";
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        const std::string_view digits = i % 2 == 0 ? Upper : Lower;
        escaped += '%';
        escaped += digits[code >> 4u];
        escaped += digits[code & 0xFu];
    }
    return escaped;
}

void CheckDecode(const std::string& encoded) {
    std::string decoded = encoded;
    try {
        UrlDecode(decoded);
    } catch (const run::ConversionError&) {
        // Only an escape can be bad.
        FUZZ_REQUIRE(encoded.find('%') != std::string::npos);
        return;
    }
    FUZZ_REQUIRE(decoded.size() <= encoded.size());
    FUZZ_REQUIRE(decoded.find('\0') == std::string::npos);
    if (encoded.find('%') == std::string::npos) {
        std::string expected = encoded.substr(0, encoded.find('\0'));
        std::replace(expected.begin(), expected.end(), '+', ' ');
        FUZZ_REQUIRE(decoded == expected);
    }
    std::string again = EscapeEveryByte(decoded);
    UrlDecode(again);
    FUZZ_REQUIRE(again == decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    FieldTable table{};
    const std::size_t count = SplitQuery(table, query);
    CheckSplit(table, count, query);
    for (std::size_t k = 0; k < count; ++k) {
        CheckDecode(table[k].Name);
        CheckDecode(table[k].Value);
    }
    return 0;
}
