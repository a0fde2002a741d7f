/*
 * Converts between Unicode characters, UTF-8 and Windows-1252 with tables and arithmetic of its
 * own. A conversion to Windows-1252 first resolves the charset's name, then takes one character at
 * a time from the text and looks up its byte. It is all or nothing: the first character that
 * cannot be read or has no byte discards the result. One table serves both directions for bytes
 * 0x80 to 0x9F, so the two lookups cannot disagree.
 */
#include "platform/charset.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
namespace {

// Unknown stops a conversion before any byte is read, so the character reader only ever meets the
// other four.
enum class Charset { Unknown, Ascii, Latin1, Latin9, Utf8 };

// The name in capitals, without '-', '_' or '.': the C library says
// "UTF-8" and "ISO-8859-1", other systems "utf8" and "ISO8859-1".
std::string NameKey(std::string_view name) {
    std::string key;
    for (const char c : name) {
        if (c == '-' || c == '_' || c == '.') {
            continue;
        }
        // Capitals are made by arithmetic on a to z alone, so the result does not depend on the C
        // library's locale.
        key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

Charset CharsetNamed(std::string_view name) {
    // Keys are compared whole, so "ISO-8859-15" (ISO885915) is not taken for "ISO-8859-1"
    // (ISO88591).
    const std::string key = NameKey(name);
    if (key == "UTF8") {
        return Charset::Utf8;
    }
    if (key == "ISO88591" || key == "LATIN1") {
        return Charset::Latin1;
    }
    if (key == "ISO885915" || key == "LATIN9") {
        return Charset::Latin9;
    }
    if (key == "ANSIX341968" || key == "ASCII" || key == "USASCII") {
        return Charset::Ascii;
    }
    return Charset::Unknown;
}

// Bytes 0x80 to 0x9F of Windows-1252; the undefined ones keep their number.
constexpr std::array<char32_t, 32> HighBlock{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// ISO-8859-15 is ISO-8859-1 but for eight bytes.
char32_t Latin9Character(unsigned char byte) {
    switch (byte) {
        case 0xA4:
            return 0x20AC;  // euro sign
        case 0xA6:
            return 0x0160;  // S caron
        case 0xA8:
            return 0x0161;  // s caron
        case 0xB4:
            return 0x017D;  // Z caron
        case 0xB8:
            return 0x017E;  // z caron
        case 0xBC:
            return 0x0152;  // OE
        case 0xBD:
            return 0x0153;  // oe
        case 0xBE:
            return 0x0178;  // Y diaeresis
        default:
            return byte;
    }
}

// Reads the character at position and moves position past it. The caller ensures position is
// inside the text. After an empty result position may or may not have moved, so the caller must
// give up rather than go on.
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& position,
                                      Charset charset) {
    if (charset == Charset::Utf8) {
        const std::optional<Utf8Character> decoded = Utf8At(text.substr(position));
        if (!decoded) {
            return std::nullopt;
        }
        position += decoded->Length;
        return decoded->Character;
    }
    const auto byte = static_cast<unsigned char>(text[position++]);
    if (charset == Charset::Latin9) {
        return Latin9Character(byte);
    }
    if (charset == Charset::Ascii && byte >= 0x80) {
        return std::nullopt;
    }
    // Latin-1 bytes, and ASCII ones below 0x80, have the same number as their Unicode character.
    return byte;
}

}  // namespace

std::optional<std::string> ToWindows1252(std::string_view text, std::string_view charset) {
    const Charset from = CharsetNamed(charset);
    if (from == Charset::Unknown) {
        return std::nullopt;
    }
    std::string result;
    result.reserve(text.size());  // never more bytes than the text has
    std::size_t position = 0;
    while (position < text.size()) {
        const std::optional<char32_t> code = NextCharacter(text, position, from);
        if (!code) {
            return std::nullopt;
        }
        // The C1 controls are no characters of the settings' texts, though
        // five of them have a byte of their own.
        const bool c1_control = *code >= 0x80 && *code <= 0x9F;
        // Without this test a Latin-1 byte 0x81 would pass, since the table holds U+0081 at that
        // place.
        const std::optional<unsigned char> byte = c1_control ? std::nullopt : Windows1252Of(*code);
        if (!byte) {
            return std::nullopt;
        }
        result += static_cast<char>(*byte);
    }
    return result;
}

std::optional<Utf8Character> Utf8At(std::string_view text) {
    // Reads the first byte unchecked, which is why text must not be empty.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return Utf8Character{lead, 1};
    }
    std::size_t length = 0;
    char32_t character = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {  // 0xC0 and 0xC1 lead only overlong forms
        length = 2;
        character = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07U;
    } else {
        return std::nullopt;
    }
    // Checked before the loop, which reads length bytes without looking at the size again.
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0U) != 0x80U) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits. The euro sign, E2 82 AC, goes 0x02, 0x82, 0x20AC.
        character = (character << 6U) | (next & 0x3FU);
    }
    // Indexed by length, so entries 0 and 1 only fill the places before 2. E0 80 80 decodes to 0,
    // below the 0x800 that three bytes need, and is refused; F4 90 80 80 gives 0x110000, past the
    // last character.
    constexpr std::array<char32_t, 5> Smallest{0, 0, 0x80, 0x800, 0x10000};
    if (character < Smallest[length] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF)) {
        return std::nullopt;
    }
    return Utf8Character{character, length};
}

char32_t UnicodeOfWindows1252(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? HighBlock[byte - 0x80U] : char32_t{byte};
}

std::optional<unsigned char> Windows1252Of(char32_t character) {
    // Outside 0x80 to 0x9F the byte equals the character's number. Characters within that range go
    // to the table, where only the five undefined bytes are found.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        return static_cast<unsigned char>(character);
    }
    const auto* found = std::find(HighBlock.begin(), HighBlock.end(), character);
    if (found == HighBlock.end()) {
        return std::nullopt;
    }
    // The place in the table gives the byte: U+20AC is at 0 and becomes 0x80, U+0178 is at 31 and
    // becomes 0x9F.
    return static_cast<unsigned char>(0x80 + (found - HighBlock.begin()));
}

// The ranges decide the number of bytes, the shortest form that holds the character. The value is
// not checked, so the caller must pass a Unicode scalar value for the bytes to be well-formed.
// U+20AC takes the three-byte branch and gives E2 82 AC, which Utf8At reads back as the same
// character.
void AppendUtf8(std::string& out, char32_t character) {
    const auto c = static_cast<std::uint32_t>(character);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0U | (c >> 6U));
        out += static_cast<char>(0x80U | (c & 0x3FU));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0U | (c >> 12U));
        out += static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (c & 0x3FU));
    } else {
        out += static_cast<char>(0xF0U | (c >> 18U));
        out += static_cast<char>(0x80U | ((c >> 12U) & 0x3FU));
        out += static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (c & 0x3FU));
    }
}

}  // namespace platform
