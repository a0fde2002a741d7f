// Looking through log bytes sixteen or eight at a time: the report reads
// every byte of logs of hundreds of megabytes, and a byte-by-byte loop
// spends most of its time on the loop itself. Where the processor has SSE2
// (every x86-64), sixteen bytes are compared at once; elsewhere eight, as
// one word read with memcpy (no alignment needed); on a machine that is not
// little-endian, the plain loops. Nothing is ever read past the text's end.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace report::reading {

namespace byte_scan {

constexpr std::uint64_t EachByte(std::uint8_t byte) {
    return 0x0101010101010101ULL * byte;
}
constexpr std::uint64_t HighBits = EachByte(0x80);
constexpr std::uint64_t LowBits = EachByte(0x7F);
constexpr bool WordsWork = std::endian::native == std::endian::little;

// The eight bytes of text from `at` on (all of them the text's) as a word.
inline std::uint64_t WordAt(std::string_view text, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, &text[at], sizeof word);
    return word;
}

// The high bit of each byte of word that is zero, and no other bit: exact,
// no carry crossing from one byte to the next.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
    return ~(((word & LowBits) + LowBits) | word | LowBits);
}

// The high bit of each byte of word equal to byte.
constexpr std::uint64_t BytesEqual(std::uint64_t word, std::uint8_t byte) {
    return ZeroBytes(word ^ EachByte(byte));
}

// Where byte first stands in text from `from` on, or text.size().
inline std::size_t Find(std::string_view text, std::size_t from, char byte) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    for (; from + sizeof(__m128i) <= text.size(); from += sizeof(__m128i)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&text[from]));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
        if (found != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(found));
        }
    }
#endif
    if constexpr (WordsWork) {
        for (; from + sizeof(std::uint64_t) <= text.size(); from += sizeof(std::uint64_t)) {
            const std::uint64_t found =
                BytesEqual(WordAt(text, from), static_cast<std::uint8_t>(byte));
            if (found != 0) {
                return from + static_cast<std::size_t>(std::countr_zero(found)) / 8;
            }
        }
    }
    while (from < text.size() && text[from] != byte) {
        ++from;
    }
    return from;
}

// The bytes a Mask64 covers.
constexpr std::size_t MaskBytes = 64;

// Bit k set where text[from + k] is byte, for the 64 bytes from `from` on
// (all of them the text's), byte by byte.
inline std::uint64_t Mask64ByteByByte(std::string_view text, std::size_t from, char byte) {
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < MaskBytes; ++k) {
        mask |= static_cast<std::uint64_t>(text[from + k] == byte) << k;
    }
    return mask;
}

// The same, sixteen bytes at a time where the processor has SSE2.
inline std::uint64_t Mask64(std::string_view text, std::size_t from, char byte) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < MaskBytes; k += sizeof(__m128i)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&text[from + k]));
        mask |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
                << k;
    }
    return mask;
#else
    return Mask64ByteByByte(text, from, byte);
#endif
}

// Whether c is printable ASCII (0x20 to 0x7E) other than except.
constexpr bool IsPrintableExcept(char c, char except) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 0x20 && code < 0x7F && c != except;
}

// Whether every byte of word is printable ASCII (0x20 to 0x7E) other than
// except.
constexpr bool AllPrintableExcept(std::uint64_t word, std::uint8_t except) {
    // No byte from 0x80 up; then, each byte being below 0x80, adding 0x60
    // sets its high bit exactly when it is 0x20 or more, and adding 1 exactly
    // when it is 0x7F, neither carrying into the next byte.
    return (word & HighBits) == 0 && ((word + EachByte(0x60)) & HighBits) == HighBits &&
           ((word + EachByte(0x01)) & HighBits) == 0 && BytesEqual(word, except) == 0;
}

#if defined(__SSE2__)
// Whether the sixteen bytes of text from `at` on are all printable ASCII
// other than except.
inline bool Printable16Except(std::string_view text, std::size_t at, char except) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&text[at]));
    // Compared as signed bytes, 0x80 to 0xFF are below 0x20 too.
    const __m128i unwanted =
        _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8(except))));
    return _mm_movemask_epi8(unwanted) == 0;
}
#endif

// Whether every byte of text is printable ASCII other than except: a few
// wide checks whatever its length, the last one overlapping the one before
// rather than the bytes after it read one by one.
inline bool AllPrintableExcept(std::string_view text, char except) {
    const std::size_t size = text.size();
    const auto byte = static_cast<std::uint8_t>(except);
#if defined(__SSE2__)
    constexpr std::size_t Wide = sizeof(__m128i);
    if (size >= Wide) {
        for (std::size_t at = 0; at + Wide < size; at += Wide) {
            if (!Printable16Except(text, at, except)) {
                return false;
            }
        }
        return Printable16Except(text, size - Wide, except);
    }
#endif
    constexpr std::size_t Word = sizeof(std::uint64_t);
    if (size >= Word) {
        for (std::size_t at = 0; at + Word < size; at += Word) {
            if (!AllPrintableExcept(WordAt(text, at), byte)) {
                return false;
            }
        }
        return AllPrintableExcept(WordAt(text, size - Word), byte);
    }
    constexpr std::size_t Half = sizeof(std::uint32_t);
    if (size >= Half) {
        // The first four bytes and the last four, as one word.
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, text.data(), Half);
        std::memcpy(&last, &text[size - Half], Half);
        return AllPrintableExcept(first | (std::uint64_t{last} << 32U), byte);
    }
    return std::all_of(text.begin(), text.end(),
                       [except](char c) { return IsPrintableExcept(c, except); });
}

}  // namespace byte_scan

}  // namespace report::reading
