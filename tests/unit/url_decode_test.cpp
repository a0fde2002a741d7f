/*
 * Checks decoding of form text and its counterpart for links. UrlDecode rewrites a string in
 * place, turning "+" into a space and "%" escapes into bytes, and raises ConversionError on a bad
 * escape. AppendUrlEncoded adds an escaped value to an existing string, and the two are run in
 * turn to show that bytes 1 to 255 survive the round trip.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "form/url_decode.hpp"
#include "form/url_encode.hpp"
#include "run/run_error.hpp"

namespace {

struct DecodeCase {
    std::string Encoded;
    std::string Decoded;
};
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '"' << c.Encoded << '"';
}

class UrlDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecodeTest, DecodesInPlace) {
    std::string text = GetParam().Encoded;
    UrlDecode(text);
    EXPECT_EQ(text, GetParam().Decoded);
}

// "%25AB" gives "%AB" because a decoded "%" is not read again. A zero byte cuts the text, so
// "ab%00cd" gives "ab". One digit at the very end is accepted: "a%4" gives byte 4 after "a".
INSTANTIATE_TEST_SUITE_P(
    Texts, UrlDecodeTest,
    testing::Values(DecodeCase{"a+b", "a b"}, DecodeCase{"++", "  "}, DecodeCase{"%41%42", "AB"},
                    DecodeCase{"%e9", "\xe9"}, DecodeCase{"%E9", "\xe9"}, DecodeCase{"%2B", "+"},
                    DecodeCase{"%25", "%"}, DecodeCase{"%25AB", "%AB"}, DecodeCase{"ab%00cd", "ab"},
                    DecodeCase{"%00", ""}, DecodeCase{"a%4", std::string("a\x04")},
                    DecodeCase{"a%0", "a"}, DecodeCase{"abc", "abc"}, DecodeCase{"", ""},
                    DecodeCase{"\xe9\xff\x80", "\xe9\xff\x80"}, DecodeCase{"%FF%80", "\xff\x80"},
                    DecodeCase{"%0D%0A", "\r\n"}, DecodeCase{"%22", "\""}));

class UrlDecodeErrorTest : public testing::TestWithParam<std::string> {};

TEST_P(UrlDecodeErrorTest, RaisesTheConversionError) {
    std::string text = GetParam();
    EXPECT_THROW(UrlDecode(text), run::ConversionError);
}

// "ok%4g" fails where "a%4" passes, because a character does follow the digit and is not
// hexadecimal. Signs and spaces are not digits either.
INSTANTIATE_TEST_SUITE_P(BadEscapes, UrlDecodeErrorTest,
                         testing::Values("%zz", "%4+", "% 41", "a%", "a%z", "%", "%-1", "%+1",
                                         "ok%4g"));

}  // namespace

// The page's download links carry the filter through AppendUrlEncoded: every
// byte a name may hold must come back as it was, and a separator of the
// query ("&", "=", "+", "%", "#") must never cut or change a value.
TEST(UrlEncodeTest, EveryByteComesBackDecoded) {
    std::string all;
    // Zero is left out because UrlDecode ends the text at a decoded zero byte.
    for (int byte = 1; byte < 256; ++byte) {
        all += static_cast<char>(byte);
    }
    std::string encoded;
    AppendUrlEncoded(encoded, all);
    EXPECT_EQ(encoded.find_first_of("&=+#? \"<>"), std::string::npos) << encoded;
    UrlDecode(encoded);
    EXPECT_EQ(encoded, all);
}

TEST(UrlEncodeTest, KeepsTheUnreservedAndAppends) {
    std::string out = "x=";
    // The "=" already in the string stays as it is; only the added value is escaped, with a space
    // as "%20", not "+".
    AppendUrlEncoded(out, "3e B&c=1%");
    EXPECT_EQ(out, "x=3e%20B%26c%3D1%25");
}
