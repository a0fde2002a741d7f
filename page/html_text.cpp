/*
 * Turns text into HTML that shows it literally, keeping valid numeric references whole. The
 * escaping loop copies runs of plain bytes in one go and stops only at a byte that needs a
 * decision. At an & it asks the reference reader, whose length tells it how much to copy
 * unescaped. Output is appended, so what the caller's string already holds stays.
 */
#include "page/html_text.hpp"

#include <cstdint>

#include "form/digit_value.hpp"

std::optional<NumericReference> NumericReferenceAt(std::string_view text) {
    if (text.size() < 4 || text[0] != '&' || text[1] != '#') {
        return std::nullopt;
    }
    const bool hex = text[2] == 'x' || text[2] == 'X';
    const int base = hex ? 16 : 10;
    std::size_t at = hex ? 3 : 2;
    const std::size_t first_digit = at;
    std::uint32_t value = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0) {
            break;
        }
        // For "&#321;" value goes 3, 32, 321. It is at most 0x10FFFF before each step, so even the
        // hex step, to 0x10FFFFFF at most, fits 32 bits.
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        // Past the last scalar value: no need to read on (and no overflow).
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
    }
    // Refuses "&#x;" (no digit), text that ends before the semicolon, and a digit run ended by
    // another byte.
    if (at == first_digit || at == text.size() || text[at] != ';') {
        return std::nullopt;
    }
    const bool control = value < 0x20 || (value >= 0x7F && value <= 0x9F);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (control || surrogate) {
        return std::nullopt;
    }
    return NumericReference{static_cast<char32_t>(value), at + 1};
}

namespace {

// A byte written as it is, whatever the controls.
bool IsPlain(char c) {
    // Unsigned, so that bytes from 0x80 up count as plain; as a signed char they would compare
    // below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && c != '&' && c != '<' && c != '>' && c != '"' &&
           c != '\'';
}

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text, ControlBytes controls) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        // The bytes up to the next one to escape, at once: most of any text.
        std::size_t plain = k;
        while (plain < text.size() && IsPlain(text[plain])) {
            ++plain;
        }
        out.append(text, k, plain - k);
        k = plain;
        // The text may end with a plain run, and there is then no byte at k to read.
        if (k == text.size()) {
            break;
        }
        const char c = text[k];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                if (const auto reference = NumericReferenceAt(text.substr(k))) {
                    out += text.substr(k, reference->Length);
                    // One less than the length, because the loop's own ++k steps past the
                    // semicolon.
                    k += reference->Length - 1;
                } else {
                    out += "&amp;";
                }
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Only control bytes get this far: IsPlain took the other bytes, and the cases
                // above the rest. Shown turns byte 9 into "&#x2409;".
                if (controls == ControlBytes::Shown && (byte < 0x20 || byte == 0x7F)) {
                    const unsigned picture = byte == 0x7F ? 0x21U : byte;
                    out += "&#x24";
                    out += HexDigitOf(picture >> 4U);
                    out += HexDigitOf(picture);
                    out += ';';
                } else {
                    out += c;
                }
        }
    }
}

std::string HtmlEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    AppendHtmlEscaped(escaped, text, ControlBytes::Kept);
    return escaped;
}
