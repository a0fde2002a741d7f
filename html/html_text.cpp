/*
 * Turns text into HTML by appending to a string the caller owns, keeping nothing between calls.
 * One escaping loop serves every kind of text, and the callers steer it by the control-byte mode
 * and by how much text they pass at once: a numeric reference survives only when the whole of it
 * arrives in one call. That loop lets bytes from 0x80 up through unchanged, so turning them into
 * UTF-8 is left to the callers that need it.
 */
#include "html/html_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "form/digit_value.hpp"
#include "platform/charset.hpp"

std::optional<NumericReference> NumericReferenceAt(std::string_view text) {
    // The shortest form, "&#", one digit and ";", has four characters, so text[2] can be read
    // below.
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
        // "&#321;" gives 3, 32, then 321.
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        // Past the last scalar value: no need to read on (and no overflow).
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
    }
    // The size is tested before text[at] is read, as the digits may run to the end of the text.
    // "&#;" and "&#x;" stop at their first digit's place and are refused.
    if (at == first_digit || at == text.size() || text[at] != ';') {
        return std::nullopt;
    }
    const bool control = value < 0x20 || (value >= 0x7F && value <= 0x9F);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (control || surrogate) {
        return std::nullopt;
    }
    // at is the index of the ";", so "&#321;" has at 5 and length 6.
    return NumericReference{static_cast<char32_t>(value), at + 1};
}

namespace {

// A byte written as it is, whatever the controls.
bool IsPlain(char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte
    // without this cast.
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
        if (k == text.size()) {
            break;
        }
        const char c = text[k];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                if (const auto reference = NumericReferenceAt(text.substr(k))) {
                    out += text.substr(k, reference->Length);
                    // The loop's own ++k steps over the last byte, the ";".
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
                if (controls == ControlBytes::Shown && (byte < 0x20 || byte == 0x7F)) {
                    // The two hex digits complete a code point in U+2400 to U+2421: CR, 0x0D,
                    // becomes "&#x240D;".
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

void AppendHtmlText(std::string& out, std::string_view text) {
    // Only what is appended from here on may be converted; text already in out may be UTF-8 and
    // would be encoded twice.
    const std::size_t start = out.size();
    AppendHtmlEscaped(out, text, ControlBytes::Shown);
    // The escaping leaves the log's bytes beyond ASCII as they are; the page
    // is UTF-8, so they are converted here, once, for every text it shows.
    const auto beyond_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    if (std::none_of(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), beyond_ascii)) {
        return;
    }
    // Worked from a copy, since one byte can become several and would overwrite bytes not yet
    // read.
    const std::string escaped = out.substr(start);
    out.resize(start);
    for (const char c : escaped) {
        if (beyond_ascii(c)) {
            platform::AppendUtf8(out,
                                 platform::UnicodeOfWindows1252(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
}

// Going byte by byte turns "&#321;" into "&amp;#321;", where AppendHtmlText keeps it whole.
void AppendHtmlAttributeValue(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "&#13;";
        } else if (byte >= 0x80) {
            platform::AppendUtf8(out, platform::UnicodeOfWindows1252(byte));
        } else {
            // One byte alone begins no reference: its & is escaped too.
            AppendHtmlEscaped(out, std::string_view(&c, 1), ControlBytes::Kept);
        }
    }
}

void AppendHtmlUtf8Text(std::string& out, std::string_view utf8) {
    for (std::size_t k = 0; k < utf8.size();) {
        const auto decoded = platform::Utf8At(utf8.substr(k));
        const char32_t character = decoded ? decoded->Character : U'\xFFFD';
        // A failed decode moves on one byte, so the loop ends and decoding resumes at the next
        // byte.
        k += decoded ? decoded->Length : 1;
        if (character < 0x80) {
            const char c = static_cast<char>(character);
            AppendHtmlEscaped(out, std::string_view(&c, 1), ControlBytes::Shown);
        } else {
            platform::AppendUtf8(out, character);
        }
    }
}

void AppendHtmlOption(std::string& out, std::string_view value_html, bool selected,
                      std::string_view label_html) {
    out += "<option value=\"";
    out += value_html;
    // Both endings close the quote opened before value_html, so a bare double quote in it would
    // end the attribute early.
    out += selected ? "\" selected>" : "\">";
    out += label_html;
    out += "</option>\n";
}
