#include "platform/charset.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
namespace {

enum class Charset { Unknown, Ascii, Latin1, Latin9, Utf8 };

// The name in capitals, without '-', '_' or '.': the C library says
// "UTF-8" and "ISO-8859-1", other systems "utf8" and "ISO8859-1".
std::string NameKey(std::string_view name) {
    std::string key;
    for (const char c : name) {
        if (c == '-' || c == '_' || c == '.') {
            continue;
        }
        key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

Charset CharsetNamed(std::string_view name) {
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

// The characters Windows-1252 puts at bytes 0x80 to 0x9F, in byte order; 0
// where it puts none. Every other byte is the character of the same number.
constexpr std::array<char32_t, 32> HighBlock = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

std::optional<char> Windows1252Byte(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        return static_cast<char>(code);
    }
    for (std::size_t i = 0; i < HighBlock.size(); ++i) {
        if (code >= 0x100 && HighBlock[i] == code) {
            return static_cast<char>(0x80 + i);
        }
    }
    return std::nullopt;  // the C1 controls, and all the rest of Unicode
}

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

// The UTF-8 character at position, position moved past it. Empty for bytes
// that are no well-formed UTF-8: a stray or missing continuation byte, a
// longer form than the character needs, a surrogate, or past U+10FFFF.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position++]);
    std::size_t continuations = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {  // 0xC0 and 0xC1 lead only overlong forms
        continuations = 1;
        code = lead & 0x1FU;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        code = lead & 0x0FU;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        code = lead & 0x07U;
        least = 0x10000;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < continuations; ++i) {
        if (position == text.size()) {
            return std::nullopt;
        }
        const auto next = static_cast<unsigned char>(text[position++]);
        if ((next & 0xC0U) != 0x80U) {
            return std::nullopt;
        }
        code = (code << 6U) | (next & 0x3FU);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    return code;
}

std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& position,
                                      Charset charset) {
    if (charset == Charset::Utf8) {
        return NextUtf8(text, position);
    }
    const auto byte = static_cast<unsigned char>(text[position++]);
    if (charset == Charset::Latin9) {
        return Latin9Character(byte);
    }
    if (charset == Charset::Ascii && byte >= 0x80) {
        return std::nullopt;
    }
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
        const std::optional<char> byte = Windows1252Byte(*code);
        if (!byte) {
            return std::nullopt;
        }
        result += *byte;
    }
    return result;
}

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
