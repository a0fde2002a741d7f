// Finding where a template copy must stop, sixteen bytes at a time.
//
// The tail of a long template is copied a block at a time; what the copy
// needs of each block is where its CR bytes (line ends) and byte 26 (the
// end of the template) are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr std::size_t StopBlockSize = 16;

// Bit k set when byte k of the block (its first StopBlockSize bytes) is a
// CR or a byte 26; one comparison per byte.
inline std::uint32_t StopByteMaskPortable(std::string_view block) {
    std::uint32_t mask = 0;
    for (std::size_t k = 0; k < StopBlockSize; ++k) {
        const bool stop = block[k] == '\r' || block[k] == '\x1a';
        mask |= static_cast<std::uint32_t>(stop) << k;
    }
    return mask;
}

// The same mask, in two vector comparisons on processors that have them
// (every x86-64 does).
inline std::uint32_t StopByteMask(std::string_view block) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data()));
    const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\x1a')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(stops));
#else
    return StopByteMaskPortable(block);
#endif
}
