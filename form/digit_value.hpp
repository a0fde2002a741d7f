// One digit of a number written in a text: read in a submitted text (the two
// digits of a "%" escape, a question number, a numeric character reference),
// and written in hexadecimal (the run error's place, a character reference).
#pragma once

#include <string_view>

// The value of the digit in base 10 or 16 (the letters A to F in either
// case), or -1 when it is none.
constexpr int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    }
    return value < base ? value : -1;
}

// The hexadecimal digit, in capitals, of the value's lowest four bits.
constexpr char HexDigitOf(unsigned value) {
    constexpr std::string_view HexDigits = "0123456789ABCDEF";
    return HexDigits[value & 0xFU];
}
