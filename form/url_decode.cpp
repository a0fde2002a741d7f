/*
 * Rewrites the text in place with a read and a write position; each step reads one to three
 * characters and writes at most one, so writing never overtakes reading.
 */
#include "form/url_decode.hpp"

#include <cstddef>

#include "form/digit_value.hpp"
#include "run/run_error.hpp"

namespace {

int HexDigitValue(char digit) {
    const int value = DigitValue(digit, 16);
    if (value < 0) {
        run::RaiseConversionError();
    }
    return value;
}

}  // namespace

void UrlDecode(std::string& text) {
    const std::size_t length = text.size();
    std::size_t read = 0;
    std::size_t write = 0;
    while (read < length) {
        char decoded = text[read];
        if (decoded == '+') {
            decoded = ' ';
            ++read;
        } else if (decoded == '%') {
            if (read + 1 >= length) {
                run::RaiseConversionError();
            }
            int code = HexDigitValue(text[read + 1]);
            // "%41" gives 4 * 16 + 1 = 65, an "A"; a final "%4" gives byte 4.
            if (read + 2 < length) {
                code = code * 16 + HexDigitValue(text[read + 2]);
                read += 3;
            } else {
                read += 2;
            }
            decoded = static_cast<char>(code);
        } else {
            ++read;
        }
        // Tested after decoding, so "%00" ends the text just as a raw zero byte does.
        if (decoded == '\0') {
            break;
        }
        text[write++] = decoded;
    }
    text.resize(write);
}
