#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/charset.hpp"

namespace {

struct Conversion {
    const char* charset;
    std::string text;
    std::optional<std::string> windows1252;  // empty: no conversion
};

void ExpectConversions(const std::initializer_list<Conversion>& cases) {
    for (const Conversion& c : cases) {
        EXPECT_EQ(platform::ToWindows1252(c.text, c.charset), c.windows1252)
            << c.charset << " \"" << c.text << '"';
    }
}

const std::nullopt_t none = std::nullopt;

TEST(ToWindows1252, Utf8) {
    ExpectConversions({
        {"UTF-8", "", ""},
        {"UTF-8", "dim.", "dim."},
        {"UTF-8", "f\xc3\xa9vr.", "f\xe9vr."},
        {"UTF-8", "ao\xc3\xbbt", "ao\xfbt"},
        {"UTF-8", "\xc2\xa0\xc3\xbf", "\xa0\xff"},  // both ends of the Latin-1 block
        // Characters Windows-1252 puts at 0x80 to 0x9F: two- and three-byte
        // forms, the first and last of the block.
        {"UTF-8", "\xe2\x82\xac", "\x80"},                      // euro sign
        {"UTF-8", "\xc5\x93\xc5\x92", "\x9c\x8c"},              // oe, OE
        {"UTF-8", "\xc5\xb8\xc5\xbe\xc5\xa0", "\x9f\x9e\x8a"},  // Y diaeresis, z caron, S caron
        {"UTF-8", "\xe2\x84\xa2\xe2\x80\x99", "\x99\x92"},      // trade mark, right quote
        // Characters Windows-1252 has no byte for.
        {"UTF-8", "\xc2\x80", none},          // U+0080, a C1 control
        {"UTF-8", "\xc2\x81", none},          // U+0081, where 0x81 is unassigned
        {"UTF-8", "a\xc5\x80", none},         // U+0140
        {"UTF-8", "\xef\xbf\xbd", none},      // U+FFFD
        {"UTF-8", "\xf0\x9f\x98\x80", none},  // U+1F600
    });
}

TEST(ToWindows1252, MalformedUtf8GivesNothing) {
    ExpectConversions({
        {"UTF-8", "f\xe9vr.", none},  // Latin-1 bytes
        {"UTF-8", "\x80", none},      // a continuation byte alone
        {"UTF-8", "\xc3", none},      // cut after the lead byte
        {"UTF-8", "\xe2\x82", none},  // cut in the middle
        {"UTF-8",
         "\xc3"
         "A",
         none},                               // a lead byte before ASCII
        {"UTF-8", "\xe2\x82\xac\xac", none},  // one continuation too many
        {"UTF-8", "\xff", none},
        {"UTF-8", "\xf5\x80\x80\x80", none},
        // Longer forms than the character needs.
        {"UTF-8", "\xc0\xaf", none},
        {"UTF-8", "\xc1\xa9", none},
        {"UTF-8", "\xe0\x82\xa9", none},
        {"UTF-8", "\xe0\x9f\xbf", none},
        {"UTF-8", "\xf0\x82\x82\xac", none},  // the euro sign in four bytes
        // A surrogate, and past U+10FFFF.
        {"UTF-8", "\xed\xa0\x80", none},
        {"UTF-8", "\xf4\x90\x80\x80", none},
    });
}

TEST(ToWindows1252, SingleByteCharsets) {
    ExpectConversions({
        {"ISO-8859-1", "f\xe9vr. ao\xfbt", "f\xe9vr. ao\xfbt"},
        {"ISO-8859-1", "\xa0\xa4\xbd\xff", "\xa0\xa4\xbd\xff"},
        {"ISO-8859-1", "\x80", none},  // C1 controls
        {"ISO-8859-1", "\x9c", none},
        // ISO-8859-15 moves eight characters, the euro sign at 0xA4 first.
        {"ISO-8859-15", "f\xe9vr.", "f\xe9vr."},
        {"ISO-8859-15", "\xa4", "\x80"},
        {"ISO-8859-15", "\xa6\xa8\xb4\xb8\xbc\xbd\xbe", "\x8a\x9a\x8e\x9e\x8c\x9c\x9f"},
        {"ISO-8859-15", "\xa5\xa7\xbb\xbf", "\xa5\xa7\xbb\xbf"},  // their neighbours stay
        {"ISO-8859-15", "\x9c", none},
        {"ANSI_X3.4-1968", "dim. 12:30", "dim. 12:30"},
        {"ANSI_X3.4-1968", "f\xe9vr.", none},
        {"ANSI_X3.4-1968", "f\xc3\xa9vr.", none},
    });
}

TEST(ToWindows1252, CharsetNames) {
    ExpectConversions({
        {"utf8", "\xe2\x82\xac", "\x80"},
        {"ISO8859-15", "\xa4", "\x80"},
        {"iso_8859-1", "\xa4", "\xa4"},
        {"US-ASCII", "a", "a"},
        // Any other: not even ASCII text is taken.
        {"KOI8-R", "a", none},
        {"NEXTSTEP", "a", none},
        {"UTF-16", "", none},
        {"", "a", none},
    });
}

}  // namespace
