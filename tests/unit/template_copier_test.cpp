/*
 * Checks how a template becomes page text. Each CopyToMarker call appends lines to the page from
 * the template's Position and stops after the line whose "$$$$" it replaced, so successive calls
 * fill successive marker lines. CopyRest copies what is left and is compared with a loop over
 * TemplateAtEnd, ReadTemplateLine and WriteOutputLine. Input lines end at CR LF or a lone CR, byte
 * 26 ends the template, and each output line ends with the four bytes LF CR CR LF.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "page/template_copier.hpp"
#include "run/run_error.hpp"

namespace {

// The flags give a template that CopyToMarker accepts; a default-made PageTemplate, or one with
// the second flag set, makes it raise.
PageTemplate OpenTemplate(std::string bytes) {
    return PageTemplate{true, false, std::move(bytes), 0};
}

struct CopyCase {
    const char* What;
    std::string Template;
    std::vector<std::string> Texts;  // one CopyToMarker call each
    std::string Page;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// CopyCase.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.What;
}

class CopyToMarkerTest : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyToMarkerTest, WritesOutputLines) {
    const CopyCase& c = GetParam();
    PageTemplate page_template = OpenTemplate(c.Template);
    std::string page;
    // Template and page outlive each call: Position carries on and text is appended. In the
    // successive-calls case the first call writes "1" alone, the second writes "c" and then "2".
    for (const std::string& text : c.Texts) {
        CopyToMarker(page_template, text, page);
    }
    EXPECT_EQ(page, c.Page) << c.What;
}

const std::string LongLine(5000, 'x');

// In "a\n$$$$\nb\n$$$$\n" the LFs are plain characters, so the template is one line: the first
// call replaces one marker and the second finds nothing left. In "a\r\r\n$$$$" the first CR has no
// LF after it and ends "a"; the CR LF pair then ends an empty line.
INSTANTIATE_TEST_SUITE_P(
    Templates, CopyToMarkerTest,
    testing::Values(
        CopyCase{"marker on the first line", "A$$$$B\r\nnext\r\n", {"x"}, "AxB\n\r\r\n"},
        CopyCase{"the mark line", "Note : $$$$/20\r\n", {"13,0"}, "Note : 13,0/20\n\r\r\n"},
        CopyCase{"lines before the marker line",
                 "a\r\nb\r\n$$$$\r\nc\r\n",
                 {"x"},
                 "a\n\r\r\nb\n\r\r\nx\n\r\r\n"},
        CopyCase{"successive calls go on after the marker line",
                 "$$$$\r\nc\r\n$$$$\r\n",
                 {"1", "2"},
                 "1\n\r\r\nc\n\r\r\n2\n\r\r\n"},
        CopyCase{"two markers on a line: only the first is used",
                 "$$$$ $$$$\r\nz\r\n",
                 {"1", "2"},
                 "1 $$$$\n\r\r\nz\n\r\r\n"},
        CopyCase{"eight dollar signs", "$$$$$$$$\r\n", {"1"}, "1$$$$\n\r\r\n"},
        CopyCase{"five dollar signs", "$$$$$\r\n", {"1"}, "1$\n\r\r\n"},
        CopyCase{"a marker split by a line end is no marker",
                 "$$\r\n$$\r\n",
                 {"x"},
                 "$$\n\r\r\n$$\n\r\r\n"},
        CopyCase{"an empty text removes the marker", "a$$$$b\r\n", {""}, "ab\n\r\r\n"},
        CopyCase{"no marker: the first call copies all, later ones nothing",
                 "a\r\nb\r\n",
                 {"x", "y"},
                 "a\n\r\r\nb\n\r\r\n"},
        CopyCase{
            "LF alone ends no line", "a\n$$$$\nb\n$$$$\n", {"x", "y"}, "a\nx\nb\n$$$$\n\n\r\r\n"},
        CopyCase{"a lone CR ends a line", "a\r$$$$\rb", {"x", "y"}, "a\n\r\r\nx\n\r\r\nb\n\r\r\n"},
        CopyCase{
            "CR CR LF yields an empty line", "a\r\r\n$$$$", {"x"}, "a\n\r\r\n\n\r\r\nx\n\r\r\n"},
        CopyCase{"byte 26 ends the template",
                 std::string("a\r\nb\x1a$$$$\r\n", 11),
                 {"x", "y"},
                 "a\n\r\r\nb\n\r\r\n"},
        CopyCase{"empty template", "", {"x", "y"}, ""},
        CopyCase{"last line without a line end", "a\r\nb$$$$", {"x"}, "a\n\r\r\nbx\n\r\r\n"},
        CopyCase{"a line end at the very end yields no empty line", "a\r\n", {"x"}, "a\n\r\r\n"},
        CopyCase{"the inserted text is not searched again",
                 "$$$$\r\n$$$$\r\n",
                 {"$$$$", "2"},
                 "$$$$\n\r\r\n2\n\r\r\n"},
        CopyCase{"bytes 128 to 255 pass", "\xe9$$$$\xff\r\n", {"\x80"}, "\xe9\x80\xff\n\r\r\n"},
        CopyCase{"a line of several thousand characters",
                 LongLine + "$$$$" + LongLine + "\r\n",
                 {"x"},
                 LongLine + "x" + LongLine + "\n\r\r\n"}));

// CopyRest writes the tail a 16-byte block at a time; it must give exactly
// the lines read one at a time, wherever line ends, LF and byte 26 fall
// against the blocks, from any starting place and after any page head.
struct RestCase {
    const char* What;
    std::string Template;
};
void PrintTo(const RestCase& c, std::ostream* os) {
    *os << c.What;
}

// Growing lengths shift the line ends against the 16-byte blocks. From byte 0, the CR after n
// characters lies at n(n+5)/2: for n = 9 that is byte 63, the last of a block, and its LF opens
// the next.
std::string LinesOfEveryLength(std::size_t longest) {
    std::string bytes;
    for (std::size_t n = 0; n <= longest; ++n) {
        bytes.append(n, 'x');
        bytes += "\r\n";
    }
    return bytes;
}

std::string Repeat(const std::string& text, int times) {
    std::string bytes;
    for (int n = 0; n < times; ++n) {
        bytes += text;
    }
    return bytes;
}

// Byte 26 lies at offset 26 of each run of 256, so starts up to 17 copy nothing past offset 25.
// The start at 33 goes on to offset 282 and so covers the values 128 to 255.
std::string EveryByteValue() {
    std::string bytes;
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (int value = 0; value < 256; ++value) {
            bytes += static_cast<char>(value);
        }
    }
    return bytes;
}

class CopyRestTest : public testing::TestWithParam<RestCase> {};

TEST_P(CopyRestTest, GivesTheLinesReadOneAtATime) {
    const RestCase& c = GetParam();
    // Start 33 lies beyond the 31- and 32-byte templates and is skipped for them.
    for (const std::size_t start : {0, 1, 7, 15, 16, 17, 33}) {
        if (start > c.Template.size()) {
            continue;
        }
        for (const std::string& head : {std::string(), std::string("head\n\r\r\n")}) {
            PageTemplate by_lines = OpenTemplate(c.Template);
            by_lines.Position = start;
            std::string expected = head;
            while (!TemplateAtEnd(by_lines)) {
                WriteOutputLine(expected, ReadTemplateLine(by_lines));
            }

            PageTemplate in_one_go = OpenTemplate(c.Template);
            in_one_go.Position = start;
            std::string page = head;
            CopyRest(in_one_go, page);
            EXPECT_EQ(page, expected) << "from " << start << ", head of " << head.size();
            // Equal pages are not enough: both ways must also leave Position at the same byte, on
            // byte 26 where that ends the template.
            EXPECT_EQ(in_one_go.Position, by_lines.Position) << "from " << start;
        }
    }
}

// Offsets in the names hold for start 0: 15 characters put the CR at 15 and the LF at 16. The
// bytes 0x8d and 0x9a are CR (0x0d) and byte 26 (0x1a) plus 0x80, so a comparison that dropped the
// top bit would end a line or the template there.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CopyRestTest,
    testing::Values(
        RestCase{"lines of 0 to 40 characters", LinesOfEveryLength(40)},
        RestCase{"lone CRs only: each byte becomes four", std::string(100, '\r')},
        RestCase{"CR LF pairs only", Repeat("\r\n", 50)},
        RestCase{"CR ending a block, LF starting the next",
                 std::string(15, 'a') + "\r\n" + std::string(40, 'b')},
        RestCase{"CR ending a block, no LF", std::string(15, 'a') + "\r" + std::string(40, 'b')},
        RestCase{"CR CR LF across blocks", std::string(14, 'a') + "\r\r\n" + std::string(40, 'b')},
        RestCase{"LF alone ends no line", Repeat("a\n", 30)},
        RestCase{"byte 26 after line ends, within the blocks",
                 LinesOfEveryLength(12) + "\x1a" + LinesOfEveryLength(12)},
        RestCase{"byte 26 starting a block", std::string(16, 'a') + "\x1a" + std::string(40, 'b')},
        RestCase{"byte 26 right after a CR",
                 std::string(20, 'a') + "\r\x1a\n" + std::string(40, 'b')},
        RestCase{"byte 26 in the last bytes", std::string(40, 'a') + "\r\nbc\x1a\r\n"},
        RestCase{"no line end in 100 bytes", std::string(100, 'z')},
        RestCase{"ends with a lone CR", std::string(50, 'z') + "\r"},
        RestCase{"every byte value, 26 included", EveryByteValue()},
        RestCase{"bytes that differ from CR and 26 only by their top bit",
                 std::string(40, '\x8d') + "\r\n" + std::string(40, '\x9a')},
        RestCase{"32 bytes, the least the block copy takes", std::string(30, 'q') + "\r\n"},
        RestCase{"31 bytes", std::string(29, 'q') + "\r\n"}));

TEST(CopyToMarkerErrors, TemplateNotOpenRaisesBeforeWritingAnything) {
    PageTemplate closed;
    std::string page;
    EXPECT_THROW(CopyToMarker(closed, "x", page), run::InputOutputError);
    EXPECT_TRUE(page.empty());
}

TEST(CopyToMarkerErrors, UnreadableTemplateRaises) {
    // An empty template without the second flag copies to nothing and raises nothing, so here the
    // flag alone causes the error.
    PageTemplate unreadable{true, true, "", 0};
    std::string page;
    EXPECT_THROW(CopyToMarker(unreadable, "x", page), run::InputOutputError);
    EXPECT_TRUE(page.empty());
}

TEST(TemplateReading, StopsAtByte26WithoutConsumingIt) {
    // Position 2 is the index of byte 26 itself; because it is not consumed, asking again still
    // finds the end.
    PageTemplate page_template = OpenTemplate(std::string("ab\x1a\r\ncd", 7));
    EXPECT_EQ(ReadTemplateLine(page_template), "ab");
    EXPECT_TRUE(TemplateAtEnd(page_template));
    EXPECT_EQ(page_template.Position, 2U);
}

}  // namespace
