// The log's texts as a person reads them. The log holds Windows-1252 bytes,
// and a character the form's charset lacks arrives as a numeric character
// reference ("&#321;" for Ł): both are characters here. The text report
// writes them in the reader's character set, in columns measured by how
// wide each character shows on a terminal; the CSV file takes them as
// UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace report::reading {

// How many terminal columns the character takes: 0 for a combining mark or
// a zero-width character, 2 for the wide characters of East Asian scripts
// and emoji, 1 otherwise. A small table in place of the C library's
// wcwidth, which depends on the locale and which Windows lacks.
std::size_t DisplayWidth(char32_t character);

// A log text (Windows-1252, numeric references read as their character) as
// UTF-8. Control characters are kept: the CSV file quotes them.
std::string LogTextToUtf8(std::string_view text);

// The log's bytes as UTF-8, each byte its Windows-1252 character and a
// numeric reference left as typed: what a form sends back for the exact
// text the log holds, Utf8ToLogText giving the same bytes again.
std::string LogBytesToUtf8(std::string_view text);

// The characters of UTF-8 text; a byte that is not UTF-8 gives U+FFFD.
std::u32string Utf8Characters(std::string_view utf8);

// UTF-8 text (a name given on the command line) as the log would hold it:
// Windows-1252, a character the code page lacks as its decimal reference,
// the way a browser sends it. Bytes that are not UTF-8 are kept as they are.
std::string Utf8ToLogText(std::string_view utf8);

// The bytes of a character in the reader's character set; empty when that
// set has no such character.
using CharacterEncoder = std::function<std::optional<std::string>(char32_t)>;

// How a log byte from 0x80 on shows in the reader's character set: its
// bytes there ("?" where the set lacks the character) and its columns.
struct ShownByte {
    std::string Bytes;
    std::size_t Width = 1;
};

// The reader's character set, with what the text report needs of it.
struct ReaderCharset {
    CharacterEncoder Encode;
    std::string Ellipsis;  // "…" where the set has it, else "..."
    // The log's bytes 0x80 to 0xFF, encoded once: names with accents are
    // common, and asking the encoder again for each would cost more than the
    // rest of the line.
    std::array<ShownByte, 128> HighBytes;
};
ReaderCharset MakeReaderCharset(CharacterEncoder encode);
// UTF-8 throughout, for tests and tools.
ReaderCharset Utf8ReaderCharset();

// Appends the log text in the reader's character set, each control
// character in caret form (^M, ^Z, ^?) so that no value can break the
// table's lines, and a character the set lacks as "?". Returns the columns
// it takes.
std::size_t AppendReaderText(std::string& out, std::string_view text, const ReaderCharset& charset);

// Appends a message of the program (UTF-8: its own words, or a catalog's)
// in the reader's character set, a character the set lacks as "?". Returns
// the columns it takes. ASCII goes as it is.
std::size_t AppendReaderMessage(std::string& out, std::string_view utf8,
                                const ReaderCharset& charset);

// Whether the log text is printable ASCII that begins no reference: the
// same bytes, one column each, in every character set a terminal uses, and
// most of any log.
bool IsPlainLogText(std::string_view text);

// Most texts that are not plain are names with accented letters: bytes
// from 0x80 on among plain ASCII. When every byte of the text is plain ASCII
// other than '&', or such a byte that the reader's set shows one column
// wide, the text takes one column a byte: SimpleTextBytes gives how many
// bytes it is in the reader's set, and PutSimpleText writes those bytes over
// out from `at` on, as AppendReaderText would. Empty for any other text.
std::optional<std::size_t> SimpleTextBytes(std::string_view text, const ReaderCharset& charset);
void PutSimpleText(std::string& out, std::size_t at, std::string_view text,
                   const ReaderCharset& charset);

// The log text in a column exactly width wide: padded with spaces, or cut
// with the ellipsis when it is wider, so that the next column never moves.
void AppendReaderCell(std::string& out, std::string_view text, std::size_t width,
                      const ReaderCharset& charset);

// A name given on the command line as a message shows it: each control
// character as an escape (\n, \t, \x1b), so that a file name holding a
// line end cannot forge a line of the messages, nor an escape sequence work
// the terminal. Every other byte stays as given (a Windows path keeps its
// backslashes).
std::string Shown(std::string_view given);

// A path or a value as a message quotes it: shown, between double quotes.
std::string Quoted(std::string_view text);

}  // namespace report::reading
