// The log's texts as the reader sees them: characters, widths, cells.
#include "report/reading/reader_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report/formats/report_rows.hpp"
#include "report/formats/text_report.hpp"

namespace report {

namespace {

// A reader whose character set is ASCII, as under the C locale.
reading::ReaderCharset AsciiCharset() {
    return reading::MakeReaderCharset([](char32_t character) -> std::optional<std::string> {
        if (character >= 0x80) {
            return std::nullopt;
        }
        return std::string(1, static_cast<char>(character));
    });
}

// Latin-1 has é but neither Ł nor the ellipsis.
reading::ReaderCharset Latin1Charset() {
    return reading::MakeReaderCharset([](char32_t character) -> std::optional<std::string> {
        if (character >= 0x100) {
            return std::nullopt;
        }
        return std::string(1, static_cast<char>(character));
    });
}

std::string Cell(std::string_view text, std::size_t width, const reading::ReaderCharset& charset) {
    std::string out;
    reading::AppendReaderCell(out, text, width, charset);
    return out;
}

TEST(ReaderText, CellsAreExactlyTheirWidth) {
    const reading::ReaderCharset utf8 = reading::Utf8ReaderCharset();
    const reading::ReaderCharset ascii = AsciiCharset();
    const reading::ReaderCharset latin1 = Latin1Charset();
    struct Case {
        const char* Text;
        std::size_t Width;
        const reading::ReaderCharset* Charset;
        std::string Cell;
    };
    const Case cases[] = {
        {"Chlo\xe9", 8, &utf8, "Chlo\u00e9   "},
        {"Chlo\xe9", 8, &ascii, "Chlo?   "},
        {"Chlo\xe9", 8, &latin1, "Chlo\xe9   "},
        {"Chlo\xe9", 5, &utf8, "Chlo\u00e9"},
        {"Chlo\xe9!", 5, &utf8, "Chlo\u2026"},
        {"Chlo\xe9!", 5, &ascii, "Ch..."},
        {"Chlo\xe9!", 5, &latin1, "Ch..."},
        // A reference is its character, where the set has it.
        {"&#321;ukasz", 8, &utf8, "\u0141ukasz  "},
        {"&#x141;ukasz", 8, &latin1, "?ukasz  "},
        {"&#0;", 5, &utf8, "&#0; "},
        // Wide characters take two columns and are never split.
        {"&#x4E2D;&#x6587;", 5, &utf8, "\u4E2D\u6587 "},
        {"&#x4E2D;&#x6587;&#x4E2D;", 5, &utf8, "\u4E2D\u6587\u2026"},
        {"&#x4E2D;&#x6587;&#x4E2D;", 4, &utf8, "\u4E2D\u2026 "},
        {"&#x4E2D;&#x6587;", 4, &ascii, "??  "},
        // A combining accent takes none.
        {"e&#x301;t&#x301;e&#x301;", 3, &utf8, "e\u0301t\u0301e\u0301"},
        // Control characters in caret form, never split either.
        {"3e\x1a\r\nB", 9, &utf8, "3e^Z^M^JB"},
        {"3e\x1a\r\nB", 8, &utf8, "3e^Z^M\u2026 "},
        {"3e\x1a\r\nB", 7, &utf8, "3e^Z^M\u2026"},
        {"3e\x1a\r\nB", 6, &utf8, "3e^Z\u2026 "},
        {"\x7f", 3, &ascii, "^? "},
        // Windows-1252's own high characters.
        {"\x80 \x9c", 4, &utf8, "\u20ac \u0153 "},
        {"", 3, &utf8, "   "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cell(c.Text, c.Width, *c.Charset), c.Cell) << c.Text << " in " << c.Width;
    }
}

TEST(ReaderText, DisplayWidths) {
    const std::pair<char32_t, std::size_t> cases[] = {
        {U'a', 1},      {U'\u00e9', 1}, {U'\u0141', 1}, {U'\u0301', 0},     {U'\u200b', 0},
        {U'\u4e2d', 2}, {U'\uac00', 2}, {U'\uff21', 2}, {U'\U0001F600', 2}, {U'\u2026', 1},
    };
    for (const auto& [character, width] : cases) {
        EXPECT_EQ(reading::DisplayWidth(character), width) << static_cast<std::uint32_t>(character);
    }
}

TEST(ReaderText, LogTextAndUtf8BothWays) {
    EXPECT_EQ(reading::LogTextToUtf8("Chlo\xe9 &#321;ukasz &#0; \x80"),
              "Chlo\u00e9 \u0141ukasz &#0; \u20ac");
    // The undefined bytes stay the C1 control of their number.
    EXPECT_EQ(reading::LogTextToUtf8("\x81"), "\u0081");
    EXPECT_EQ(reading::Utf8ToLogText("Chlo\u00e9 \u0141ukasz \u20ac"), "Chlo\xe9 &#321;ukasz \x80");
    EXPECT_EQ(reading::Utf8ToLogText("a\xff"), "a\xff");
    for (int byte = 0; byte < 0x100; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        if (byte != '&') {
            EXPECT_EQ(reading::Utf8ToLogText(reading::LogTextToUtf8(one)), one) << byte;
        }
    }
}

}  // namespace

namespace {

// A graded row's texts are laid out by the quick steps when they are plain
// or simple (accented letters); a row without a mark always takes the
// general steps, cell by cell. Up to the mark, both must write the same
// bytes, in every character set: ASCII (accents as "?"), Latin-1 (one byte
// each, and no euro sign) and UTF-8 (two bytes each).
TEST(TextReport, QuickRowsReadAsTheGeneralSteps) {
    const std::vector<std::pair<std::string, std::string>> names{
        {"Dupont", "Jean"},
        {"Fran\xe7ois", "Zo\xe9"},
        {"\x80uro \xe9l\xe8ve", "L\xe9\x61"},
        {"&#321;ukasz", "Anne"},
        {"Quite a long last name here", "\xc9milie-Ang\xe9lique"},
        {"Anne,\r\nMarie", "x"},
        {"Lef\xe8vre", "\x81\x8d\x8f\x90\x9d"},
    };
    for (const reading::ReaderCharset& charset :
         {reading::Utf8ReaderCharset(), AsciiCharset(), Latin1Charset()}) {
        for (const auto& [last, first] : names) {
            formats::VisitRow row;
            row.LineNumber = 12;
            row.DateText = "* 07 Mar 2004 (Dim) 09:05";
            row.Address = "10.0.0.7";
            row.Quiz = "g\xe9ographie";
            row.LastName = last;
            row.FirstName = first;
            row.FurtherField = "3e A";
            row.Attempt = 2;
            // Each used only by its kind of row.
            row.NoMarkReason = std::string(1, 'x');
            row.Mark = std::string("13.0");
            for (const std::size_t log : {std::size_t{0}, std::size_t{3}}) {
                row.LogNumber = log;
                row.Graded = false;
                std::string general;
                formats::AppendTextVisit(general, row, charset);
                const std::size_t reason = general.find("no mark: ");
                ASSERT_NE(reason, std::string::npos) << general;
                general.erase(reason);
                general += " 13.0\n";
                row.Graded = true;
                std::string quick;
                formats::AppendTextVisit(quick, row, charset);
                EXPECT_EQ(quick, general) << last << " / " << first << ", log " << log;
            }
        }
    }
}

}  // namespace

}  // namespace report
