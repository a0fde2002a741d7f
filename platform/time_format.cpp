/*
 * Walks a strftime-style format one conversion at a time and returns the text between an hour and
 * the minute that comes right after it. Two helpers measure the conversion at a '%' and pick its
 * letter; both expect text that begins at that '%'.
 */
#include "platform/time_format.hpp"

#include <cstddef>
#include <string_view>

namespace platform {
namespace {

// Length of the conversion at the start of text (which begins with '%'),
// with its optional E or O modifier.
std::size_t ConversionLength(std::string_view text) {
    std::size_t length = 1;
    if (length < text.size() && (text[length] == 'E' || text[length] == 'O')) {
        ++length;
    }
    // A lone '%' ending the format has length 1, which gives no letter.
    return length < text.size() ? length + 1 : length;
}

char ConversionLetter(std::string_view text) {
    const std::size_t length = ConversionLength(text);
    return length >= 2 ? text[length - 1] : '\0';
}

bool IsHourLetter(char letter) {
    return letter == 'H' || letter == 'I' || letter == 'k' || letter == 'l';
}

}  // namespace

std::string TimeSeparatorFromFormat(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        const std::string_view conversion = format.substr(i);
        const char letter = ConversionLetter(conversion);
        if (letter == 'T' || letter == 'R') {
            return ":";
        }
        const std::size_t length = ConversionLength(conversion);
        if (IsHourLetter(letter)) {
            const std::size_t start = i + length;
            const std::size_t next = format.find('%', start);
            if (next != std::string_view::npos && ConversionLetter(format.substr(next)) == 'M') {
                return std::string(format.substr(start, next - start));
            }
        }
        // Skips the whole conversion, less the loop's own step, so the second '%' of "%%" does not
        // start a new one: "%%H:%M" gives an empty result.
        i += length - 1;
    }
    return {};
}

}  // namespace platform
