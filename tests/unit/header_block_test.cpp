#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "page/header_block.hpp"

namespace {

// Pages are written with "|" for the page's line end, LF CR CR LF.
std::string Page(std::string text) {
    std::string page;
    for (const char c : text) {
        page += c == '|' ? std::string("\n\r\r\n") : std::string(1, c);
    }
    return page;
}

struct BlockCase {
    std::string Text;       // the page, "|" for each line end
    std::size_t HeadLines;  // how many of its line ends the block takes; 0: no block
};
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << '"' << c.Text << '"';
}

class HeaderBlockTest : public testing::TestWithParam<BlockCase> {};

TEST_P(HeaderBlockTest, FindsTheBlockAtTheHead) {
    const std::string page = Page(GetParam().Text);
    std::size_t expected = 0;
    for (std::size_t ends = 0; ends < GetParam().HeadLines; ++ends) {
        expected = page.find("\n\r\r\n", expected) + 4;
    }
    EXPECT_EQ(HeaderBlockLength(page), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HeaderBlockTest,
    testing::Values(BlockCase{"Content-Type: text/html||<html>|", 2},
                    BlockCase{"Content-Type: text/html; charset=windows-1252||", 2},
                    BlockCase{"Content-Type: text/html|X-Quiz:1||body|", 3},
                    // An empty value and an unusual but valid name.
                    BlockCase{"X-A_b.c~!: ||body|", 2},
                    // Not a block: no header line before the empty line, a line of
                    // another form, no empty line at all, a page cut before it.
                    BlockCase{"||body|", 0}, BlockCase{"<html>||", 0},
                    BlockCase{"Content-Type: text/html|<html>|", 0},
                    BlockCase{"Content-Type: text/html|", 0},
                    BlockCase{"Content-Type: text/html", 0}, BlockCase{"", 0},
                    // A name must not be empty nor hold a blank; the line must not hold
                    // a line break of its own.
                    BlockCase{": text/html||", 0}, BlockCase{"Content Type: text/html||", 0},
                    BlockCase{"Content-Type: text/\nhtml||", 0},
                    BlockCase{"Content-Type text/html||", 0},
                    // The "Vous avez perdu" line of a missing template is no header.
                    BlockCase{"Vous avez perdu|", 0}));

}  // namespace

namespace {

TEST(HeaderBlockWithCrLf, RewritesEachLineEndOfTheBlockOnly) {
    const std::string page = Page("Content-Type: text/html|X-A: b||<p>a|b</p>|");
    const std::size_t head = HeaderBlockLength(page);
    EXPECT_EQ(HeaderBlockWithCrLf(std::string_view(page).substr(0, head)),
              "Content-Type: text/html\r\nX-A: b\r\n\r\n");
    // A lone CR or LF in a header line's neighbourhood is left alone, and an
    // empty block stays empty.
    EXPECT_EQ(HeaderBlockWithCrLf("a\n\r\r\n\r\n"), "a\r\n\r\n");
    EXPECT_EQ(HeaderBlockWithCrLf(""), "");
}

}  // namespace
