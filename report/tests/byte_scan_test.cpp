#include "report/reading/byte_scan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "report/reading/reader_text.hpp"

namespace report {

namespace {

// The wide steps read sixteen and eight bytes at a time, then byte by byte:
// a byte sought or refused must be found at every place, in texts of every
// length around those steps. Each text is its own allocation, so that a
// read past its end shows under the address sanitizer.
TEST(ByteScan, FindsTheFirstByteAtEveryPlaceAndLength) {
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t place = 0; place <= size; ++place) {
            std::string text(size, 'a');
            if (place < size) {
                text[place] = '"';
                if (place + 3 < size) {
                    text[place + 3] = '"';  // a later one must not be taken
                }
            }
            const std::string_view view = text;
            for (std::size_t from = 0; from <= place && from <= size; ++from) {
                EXPECT_EQ(reading::byte_scan::Find(view, from, '"'), place)
                    << "size " << size << ", from " << from;
            }
        }
    }
}

TEST(ByteScan, MaskOfSixtyFourBytesEitherWay) {
    std::string block(reading::byte_scan::MaskBytes, 'a');
    for (std::size_t k = 0; k < block.size(); k += 3) {
        block[k] = '"';
    }
    block[63] = '"';
    block[10] = '\xA2';  // '"' + 0x80: never taken for it
    std::uint64_t expected = 0;
    for (std::size_t k = 0; k < block.size(); ++k) {
        expected |= static_cast<std::uint64_t>(block[k] == '"') << k;
    }
    EXPECT_EQ(reading::byte_scan::Mask64(block, 0, '"'), expected);
    EXPECT_EQ(reading::byte_scan::Mask64ByteByByte(block, 0, '"'), expected);
    EXPECT_EQ(reading::byte_scan::Mask64(block, 0, 'z'), 0U);
}

TEST(ByteScan, PlainTextIsPrintableAsciiWithoutAmpersandWherever) {
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string plain(size, 'x');
        EXPECT_TRUE(reading::IsPlainLogText(plain)) << size;
        for (std::size_t place = 0; place < size; ++place) {
            for (const char refused : {'\0', '\x1F', '\x7F', '\x80', '\xE9', '\xFF', '&'}) {
                std::string text = plain;
                text[place] = refused;
                EXPECT_FALSE(reading::IsPlainLogText(text))
                    << "size " << size << ", byte " << static_cast<int>(refused) << " at " << place;
            }
            for (const char kept : {' ', '~', '"', '#', ';'}) {
                std::string text = plain;
                text[place] = kept;
                EXPECT_TRUE(reading::IsPlainLogText(text)) << "size " << size << ", " << kept;
            }
        }
    }
}

}  // namespace

}  // namespace report
