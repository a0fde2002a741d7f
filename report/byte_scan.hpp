// Looking through log bytes sixteen or eight at a time: the report reads
// every byte of logs of hundreds of megabytes, and a byte-by-byte loop
// spends most of its time on the loop itself. Where the processor has SSE2
// (every x86-64), sixteen bytes are compared at once; elsewhere eight, as
// one word read with memcpy (no alignment needed); on a machine that is not
// little-endian, the plain loops. Nothing is ever read past the text's end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether every byte of word is printable ASCII (0x20 to 0x7E) other than
// except.
constexpr bool AllPrintableExcept(std::uint64_t word, std::uint8_t except) {
    // No byte from 0x80 up; then, each byte being below 0x80, adding 0x60
    // sets its high bit exactly when it is 0x20 or more, and adding 1 exactly
    // when it is 0x7F, neither carrying into the next byte.
    return (word & HighBits) == 0 && ((word + EachByte(0x60)) & HighBits) == HighBits &&
           ((word + EachByte(0x01)) & HighBits) == 0 && BytesEqual(word, except) == 0;
}

// Whether every byte of text from `from` on, sixteen at a time while
// sixteen remain, is printable ASCII other than except; the offset it
// reached (less than sixteen bytes before the end) when they all are, or
// text.size() + 1 when one is not.
inline std::size_t AllPrintableExceptFrom(std::string_view text, std::size_t from, char except) {
#if defined(__SSE2__)
    // Compared as signed bytes, 0x80 to 0xFF are below 0x20 too.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i other = _mm_set1_epi8(except);
    for (; from + sizeof(__m128i) <= text.size(); from += sizeof(__m128i)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&text[from]));
        const __m128i unwanted =
            _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, del), _mm_cmpeq_epi8(bytes, other)));
        if (_mm_movemask_epi8(unwanted) != 0) {
            return text.size() + 1;
        }
    }
#else
    static_cast<void>(except);
#endif
    return from;
}

}  // namespace byte_scan
