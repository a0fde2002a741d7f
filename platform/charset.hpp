// Converting the texts the regional settings give into the Windows-1252
// bytes the program works in, without the C library's converters: a
// statically linked program that asks the C library to convert makes it load
// shared objects of whatever C library the host has, which may not fit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The text, given in the named character set (as the C library names it:
// "UTF-8", "ISO-8859-1", "ISO-8859-15", "ANSI_X3.4-1968" and their usual
// spellings), as Windows-1252 bytes. Empty when the character set is not one
// of those, when the text is not valid in it, or when one of its characters
// has no Windows-1252 form.
std::optional<std::string> ToWindows1252(std::string_view text, std::string_view charset);

// Appends the character's UTF-8 bytes.
void AppendUtf8(std::string& out, char32_t character);

struct Utf8Character {
    char32_t Character = 0;
    std::size_t Length = 0;  // its bytes
};

// The UTF-8 character at the front of text (which is not empty). Empty for
// bytes that are no well-formed UTF-8: a stray or missing continuation byte,
// a longer form than the character needs, a surrogate, or past U+10FFFF.
std::optional<Utf8Character> Utf8At(std::string_view text);

// The character a Windows-1252 byte stands for. The five bytes the code
// page leaves undefined stand for the C1 control of the same number, as
// browsers read them.
char32_t UnicodeOfWindows1252(unsigned char byte);

// The Windows-1252 byte of the character (the five undefined bytes for their
// C1 controls); empty when the code page has none.
std::optional<unsigned char> Windows1252Of(char32_t character);

}  // namespace platform
