/*
 * Turns the log's Windows-1252 text, with its numeric references, into UTF-8 or into the reader's
 * own character set, and counts the terminal columns it fills. MakeReaderCharset prepares that set
 * once, encoding the 128 high bytes beforehand, and the functions that write take it by reference.
 * Log text goes the cheapest way that suits it: plain ASCII is copied in runs, accented bytes come
 * from the table, and only a referenced character beyond ASCII is put to the encoder. AppendUpTo
 * does the work of both the unlimited and the fixed-width output.
 */
#include "report/reading/reader_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "html/html_text.hpp"
#include "platform/charset.hpp"
#include "report/reading/byte_scan.hpp"

namespace report::reading {

namespace {

struct Range {
    char32_t First;
    char32_t Last;
};

// Characters that take no column of their own: combining marks, zero-width
// spaces and joiners, variation selectors.
constexpr std::array<Range, 12> ZeroWidth{{{0x0300, 0x036F},
                                           {0x0483, 0x0489},
                                           {0x0591, 0x05BD},
                                           {0x0610, 0x061A},
                                           {0x064B, 0x065F},
                                           {0x1AB0, 0x1AFF},
                                           {0x1DC0, 0x1DFF},
                                           {0x200B, 0x200F},
                                           {0x202A, 0x202E},
                                           {0x20D0, 0x20FF},
                                           {0xFE00, 0xFE0F},
                                           {0xFE20, 0xFE2F}}};

// East Asian wide and fullwidth characters, and the emoji blocks.
constexpr std::array<Range, 13> DoubleWidth{{{0x1100, 0x115F},
                                             {0x2E80, 0x303E},
                                             {0x3041, 0x33FF},
                                             {0x3400, 0x4DBF},
                                             {0x4E00, 0x9FFF},
                                             {0xA000, 0xA4CF},
                                             {0xAC00, 0xD7A3},
                                             {0xF900, 0xFAFF},
                                             {0xFE30, 0xFE4F},
                                             {0xFF00, 0xFF60},
                                             {0xFFE0, 0xFFE6},
                                             {0x1F300, 0x1FAFF},
                                             {0x20000, 0x3FFFD}}};

template <std::size_t N>
bool InRanges(const std::array<Range, N>& ranges, char32_t character) {
    return std::any_of(ranges.begin(), ranges.end(), [character](const Range& range) {
        return character >= range.First && character <= range.Last;
    });
}

// Calls each(character, bytes) for every character of a log text, bytes
// being what the log holds for it (one byte, or a whole reference).
template <typename Each>
void ForEachCharacter(std::string_view text, Each each) {
    // The step is taken inside the loop: one byte, or a whole reference. "&#321;" is six bytes and
    // one call, with U+0141; an '&' that begins no reference is passed as itself.
    for (std::size_t k = 0; k < text.size();) {
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte == '&') {
            if (const auto reference = NumericReferenceAt(text.substr(k))) {
                each(reference->Character);
                k += reference->Length;
                continue;
            }
        }
        each(platform::UnicodeOfWindows1252(byte));
        ++k;
    }
}

// Printable ASCII that begins no reference, most of any log: the same bytes
// in UTF-8 and in every character set a terminal uses.
bool IsPlainByte(char c) {
    return byte_scan::IsPrintableExcept(c, '&');
}

}  // namespace

bool IsPlainLogText(std::string_view text) {
    return byte_scan::AllPrintableExcept(text, '&');
}

// Gives up at the first byte that does not fit, any '&' included, even one that begins no
// reference. For a UTF-8 reader "José" is four log bytes and counts 3 + 2 = 5. The columns need no
// count of their own, being text.size().
std::optional<std::size_t> SimpleTextBytes(std::string_view text, const ReaderCharset& charset) {
    std::size_t bytes = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const ShownByte& shown = charset.HighBytes[byte - 0x80];
            if (shown.Width != 1) {
                return std::nullopt;
            }
            bytes += shown.Bytes.size();
        } else if (IsPlainByte(c)) {
            ++bytes;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

// Checks nothing and never grows out: text must be one that SimpleTextBytes gave a count for, and
// out must already hold that many bytes from at on. Both functions read the same table, so the
// bytes written match the count.
void PutSimpleText(std::string& out, std::size_t at, std::string_view text,
                   const ReaderCharset& charset) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out[at++] = c;
            continue;
        }
        const std::string& shown = charset.HighBytes[byte - 0x80].Bytes;
        std::copy(shown.begin(), shown.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        at += shown.size();
    }
}

std::size_t DisplayWidth(char32_t character) {
    // No range in either table starts below 0x300, so Latin text with its accents skips both
    // searches. Control characters count 1 here too; the two columns of their caret form are
    // ShowCharacter's.
    if (character < 0x300) {
        return 1;
    }
    if (InRanges(ZeroWidth, character)) {
        return 0;
    }
    return InRanges(DoubleWidth, character) ? 2 : 1;
}

std::string LogTextToUtf8(std::string_view text) {
    if (IsPlainLogText(text)) {
        return std::string(text);
    }
    std::string utf8;
    utf8.reserve(text.size());
    ForEachCharacter(text, [&utf8](char32_t character) { platform::AppendUtf8(utf8, character); });
    return utf8;
}

// Goes byte by byte rather than through ForEachCharacter, which would turn "&#321;" into Ł; here
// its six characters stay six.
std::string LogBytesToUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        platform::AppendUtf8(utf8, platform::UnicodeOfWindows1252(static_cast<unsigned char>(c)));
    }
    return utf8;
}

std::u32string Utf8Characters(std::string_view utf8) {
    std::u32string characters;
    for (std::size_t k = 0; k < utf8.size();) {
        const auto decoded = platform::Utf8At(utf8.substr(k));
        characters += decoded ? decoded->Character : U'\xFFFD';
        // A bad byte moves on by one only, so the loop ends and a good character right after it is
        // still read: "a", 0xFF, "b" gives three characters, the middle one U+FFFD.
        k += decoded ? decoded->Length : 1;
    }
    return characters;
}

std::string Utf8ToLogText(std::string_view utf8) {
    std::string text;
    for (std::size_t k = 0; k < utf8.size();) {
        const auto decoded = platform::Utf8At(utf8.substr(k));
        if (!decoded) {
            text += utf8[k];
            ++k;
            continue;
        }
        const auto [character, length] = *decoded;
        // é becomes the single byte 0xE9; Ł, which the code page lacks, becomes "&#321;", which
        // LogTextToUtf8 reads as Ł again.
        if (const auto byte = platform::Windows1252Of(character)) {
            text += static_cast<char>(*byte);
        } else {
            text += "&#" + std::to_string(static_cast<std::uint32_t>(character)) + ';';
        }
        k += length;
    }
    return text;
}

ReaderCharset MakeReaderCharset(CharacterEncoder encode) {
    // encode is moved from here, so the calls below must go through charset.Encode. The three dots
    // stand unless the set turns out to have the single character.
    ReaderCharset charset{std::move(encode), "...", {}};
    if (const auto ellipsis = charset.Encode(U'\x2026')) {
        charset.Ellipsis = *ellipsis;
    }
    for (std::size_t k = 0; k < charset.HighBytes.size(); ++k) {
        const char32_t character =
            platform::UnicodeOfWindows1252(static_cast<unsigned char>(0x80 + k));
        const std::optional<std::string> bytes = charset.Encode(character);
        // Entry k is the byte 0x80 + k: é, 0xE9, is at 105. A character the set lacks takes the
        // width of the "?" put for it, 1, not its own.
        charset.HighBytes[k] =
            bytes ? ShownByte{*bytes, DisplayWidth(character)} : ShownByte{"?", 1};
    }
    return charset;
}

ReaderCharset Utf8ReaderCharset() {
    return MakeReaderCharset([](char32_t character) -> std::optional<std::string> {
        std::string bytes;
        platform::AppendUtf8(bytes, character);
        return bytes;
    });
}

namespace {

// How one character other than a run of plain ASCII shows: its bytes in the
// reader's set (in scratch when made here) and its columns.
struct ShownCharacter {
    // Points into scratch or into the charset's table, so it must be used before scratch is
    // written again.
    std::string_view Bytes;
    std::size_t Width = 1;
};

// character is a raw log byte when referenced is false and a Unicode character when it is true.
// Below 0x80 the two agree, so the first two cases serve both.
ShownCharacter ShowCharacter(char32_t character, bool referenced, const ReaderCharset& charset,
                             std::string& scratch) {
    if (character >= 0x20 && character < 0x7F) {
        scratch.assign(1, static_cast<char>(character));
        return {scratch, 1};
    }
    if (character < 0x20 || character == 0x7F) {
        // The letter lies 0x40 above the control character: 0x0D + 0x40 is 'M', shown as ^M. For
        // 0x7F that sum would leave ASCII, so it takes '?'.
        scratch = {'^', character == 0x7F ? '?' : static_cast<char>(character + 0x40)};
        return {scratch, 2};
    }
    if (!referenced) {
        // The cases above took everything under 0x80 and a log byte ends at 0xFF, so the index
        // stays within 0 to 127.
        const ShownByte& shown = charset.HighBytes[character - 0x80];
        return {shown.Bytes, shown.Width};
    }
    // A character the form's charset lacked: rare, asked of the encoder
    // each time.
    const std::optional<std::string> bytes = charset.Encode(character);
    scratch = bytes ? *bytes : "?";
    return {scratch, bytes ? DisplayWidth(character) : 1};
}

// Writes the characters of text, stopping before the first that would take
// the columns past limit. Returns the columns written and whether all of
// text was.
std::pair<std::size_t, bool> AppendUpTo(std::string& out, std::string_view text,
                                        const ReaderCharset& charset, std::size_t limit) {
    if (text.size() <= limit && IsPlainLogText(text)) {
        out += text;
        return {text.size(), true};
    }
    std::size_t used = 0;
    std::string scratch;
    for (std::size_t k = 0; k < text.size();) {
        if (IsPlainByte(text[k])) {
            // Printable ASCII is the same in every character set a terminal
            // uses, and is most of any log: no question asked, and a run of
            // it written at once.
            std::size_t run = k + 1;
            while (run < text.size() && IsPlainByte(text[run])) {
                ++run;
            }
            // used never passes limit, so the subtraction cannot wrap. With limit 5, used 3 and a
            // run of 4, two bytes are written and the text is reported as cut.
            const std::size_t fits = std::min(run - k, limit - used);
            out += text.substr(k, fits);
            used += fits;
            if (fits < run - k) {
                return {used, false};
            }
            k = run;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[k]);
        const std::optional<NumericReference> reference =
            byte == '&' ? NumericReferenceAt(text.substr(k)) : std::nullopt;
        const ShownCharacter shown = ShowCharacter(reference ? reference->Character : byte,
                                                   reference.has_value(), charset, scratch);
        // A two-column character with one column left is not written, so used can stop one short
        // of limit. A zero-width one still fits at the limit, which keeps a combining accent with
        // its letter.
        if (used + shown.Width > limit) {
            return {used, false};
        }
        out += shown.Bytes;
        used += shown.Width;
        k += reference ? reference->Length : 1;
    }
    return {used, true};
}

std::size_t EllipsisWidth(const ReaderCharset& charset) {
    return charset.Ellipsis == "..." ? 3 : 1;
}

}  // namespace

std::size_t AppendReaderText(std::string& out, std::string_view text,
                             const ReaderCharset& charset) {
    return AppendUpTo(out, text, charset, static_cast<std::size_t>(-1)).first;
}

void AppendReaderCell(std::string& out, std::string_view text, std::size_t width,
                      const ReaderCharset& charset) {
    // Kept because the first try writes straight into out: a cut goes back to here and leaves what
    // earlier cells put.
    const std::size_t start = out.size();
    auto [used, whole] = AppendUpTo(out, text, charset, width);
    if (!whole) {
        // Cut again, leaving room for the ellipsis.
        out.resize(start);
        // With a one-column ellipsis, "Montpellier" at width 6 first gives "Montpe", then 6 - 1 =
        // 5 columns, "Montp", and the ellipsis. With three dots and a width of 2, no letter fits
        // and two dots fill the cell.
        const std::size_t ellipsis = std::min(EllipsisWidth(charset), width);
        used = AppendUpTo(out, text, charset, width - ellipsis).first + ellipsis;
        out += ellipsis == EllipsisWidth(charset) ? charset.Ellipsis : std::string(ellipsis, '.');
    }
    // used is at most width, so this cannot wrap. It also fills the column left by a wide
    // character that did not fit.
    out.append(width - used, ' ');
}

std::string Shown(std::string_view given) {
    constexpr std::string_view Hex = "0123456789abcdef";
    std::string shown;
    for (const char c : given) {
        // Compared as unsigned: where char is signed, the bytes from 0x80 on would test below 0x20
        // and be escaped, breaking accented names.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += Hex[byte >> 4U];
            shown += Hex[byte & 0x0FU];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Quoted(std::string_view text) {
    return '"' + Shown(text) + '"';
}

std::size_t AppendReaderMessage(std::string& out, std::string_view utf8,
                                const ReaderCharset& charset) {
    // ASCII counts one column a byte and goes out untouched, control characters included, so a
    // value from the log belongs to AppendReaderText instead.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out += utf8;
        return utf8.size();
    }
    std::size_t columns = 0;
    for (const char32_t character : Utf8Characters(utf8)) {
        out += charset.Encode(character).value_or("?");
        columns += DisplayWidth(character);
    }
    return columns;
}

}  // namespace report::reading
