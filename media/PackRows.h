#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZENTREL_PACK_ROWS_X86 1
#endif

namespace zentrel::media {

#ifdef ZENTREL_PACK_ROWS_X86
// 32-bit pixels into 24-bit ones, sixteen a step: each 16-byte load of four pixels is shuffled
// to its 12 colour bytes and three shifted unions make the 48 bytes of output. Every output
// pixel is bytes First, 1 and Third of its input pixel: 0, 2 keeps B, G, R (the capture's
// 24-bit frames), 2, 0 turns it into R, G, B (what the lossless RGB codecs take). Returns how
// many pixels it did, a multiple of 16; the caller's own loop does the rest.
template <int First, int Third>
__attribute__((target("ssse3"))) inline std::int32_t pack24From32Ssse3(const std::uint8_t* src,
                                                                       std::uint8_t* dst,
                                                                       std::int32_t cols) {
    const __m128i pick = _mm_setr_epi8(First, 1, Third, First + 4, 5, Third + 4, First + 8, 9,
                                       Third + 8, First + 12, 13, Third + 12, -1, -1, -1, -1);
    std::int32_t c = 0;
    for (; c + 16 <= cols; c += 16) {
        const auto* s = reinterpret_cast<const __m128i*>(src + 4 * c);
        const __m128i p0 = _mm_shuffle_epi8(_mm_loadu_si128(s), pick);
        const __m128i p1 = _mm_shuffle_epi8(_mm_loadu_si128(s + 1), pick);
        const __m128i p2 = _mm_shuffle_epi8(_mm_loadu_si128(s + 2), pick);
        const __m128i p3 = _mm_shuffle_epi8(_mm_loadu_si128(s + 3), pick);
        auto* d = reinterpret_cast<__m128i*>(dst + 3 * c);
        _mm_storeu_si128(d, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        _mm_storeu_si128(d + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        _mm_storeu_si128(d + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    return c;
}
#endif

}  // namespace zentrel::media
