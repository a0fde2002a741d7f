// What the catalogs' number sample means, on every system alike.
#include <array>
#include <charconv>
#include <span>

#include "i18n/catalog.hpp"
#include "i18n/catalog_sample.hpp"

namespace i18n {

std::optional<NumberStyle> NumberStyleOfSample(std::string_view sample) {
    // "1234.5" as the language writes it: "1", the thousands separator,
    // "234", the decimal separator, "5".
    if (sample.size() < 6 || sample.front() != '1' || sample.back() != '5') {
        return std::nullopt;
    }
    const std::size_t group = sample.find("234");
    // Exactly two bytes must follow "234", the decimal separator and the "5". With a three-byte
    // narrow space, "234" starts at 4 and the size is 9.
    if (group == std::string_view::npos || group + 3 + 2 != sample.size()) {
        return std::nullopt;
    }
    const char decimal = sample[group + 3];
    if (decimal != '.' && decimal != ',') {
        return std::nullopt;
    }
    // The leading '1' puts group at 1 or more, so group - 1 cannot wrap; "1234.5" gives an empty
    // separator.
    return NumberStyle{decimal, std::string(sample.substr(1, group - 1))};
}

std::string GroupedDigits(std::uint64_t count, std::string_view thousands) {
    // The largest 64-bit count has 20 digits, so the conversion always fits.
    std::array<char, 24> digits{};
    const auto* end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
    const auto size = static_cast<std::size_t>(end - digits.data());
    std::string text;
    for (std::size_t k = 0; k < size; ++k) {
        // A separator goes in where the digits left are a multiple of three: 96000 gets one at k =
        // 2. Skipping k = 0 keeps 100000 from starting with one.
        if (k != 0 && (size - k) % 3 == 0) {
            text += thousands;
        }
        text += digits[k];
    }
    return text;
}

std::string Fill(std::string_view message, std::initializer_list<std::string_view> values) {
    std::string text;
    std::span<const std::string_view> rest(values.begin(), values.size());
    for (std::size_t at = 0; at < message.size();) {
        const std::size_t hole = message.find("{}", at);
        // Once the values run out, the rest is copied with its holes; values beyond the last hole
        // are dropped.
        if (hole == std::string_view::npos || rest.empty()) {
            text += message.substr(at);
            break;
        }
        text += message.substr(at, hole - at);
        text += rest.front();
        rest = rest.subspan(1);
        // The search resumes in the message, past the hole, so a "{}" inside a value is never
        // filled.
        at = hole + 2;
    }
    return text;
}

std::string CountText(std::uint64_t count) {
    const std::optional<NumberStyle> style = NumberStyleInForce();
    return GroupedDigits(count, style ? std::string_view(style->Thousands) : std::string_view());
}

}  // namespace i18n
