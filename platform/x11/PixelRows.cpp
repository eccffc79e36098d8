/*
 * Converts single rows of pixels between layouts, with one plain loop per conversion and vector
 * versions on x86. The public functions go through a table of function pointers that is filled
 * once, on first use, from what the processor supports. Each vector version handles whole blocks
 * and passes the leftover pixels to the plain loop, so a row may have any length and no vector
 * load reads past its end. Source and destination need no alignment. The black fill stands apart
 * and uses memcpy alone.
 */
#include "x11/PixelRows.h"

#include <cstring>

#include "media/PackRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZENTREL_PIXELROWS_X86 1
#endif

namespace zentrel::pixelrows {

namespace portable {

// Goes through memcpy because rows may start at any address and a direct uint32_t access could be
// misaligned. On a little-endian machine the OR sets the fourth byte of each pixel and leaves B, G
// and R alone.
void copyOpaque32(const uint8_t* src, uint8_t* dst, int32_t cols) {
    for (int32_t c = 0; c < cols; ++c) {
        uint32_t v;
        std::memcpy(&v, src + 4 * c, 4);
        v |= OpaqueBlack32;
        std::memcpy(dst + 4 * c, &v, 4);
    }
}

// Drops every fourth source byte, so source offsets grow by 4 and destination offsets by 3: pixel
// 2 is read from bytes 8 to 10 and written to bytes 6 to 8.
void pack24From32(const uint8_t* src, uint8_t* dst, int32_t cols) {
    for (int32_t c = 0; c < cols; ++c) {
        dst[3 * c] = src[4 * c];
        dst[3 * c + 1] = src[4 * c + 1];
        dst[3 * c + 2] = src[4 * c + 2];
    }
}

void rgb555From565(const uint8_t* src, uint8_t* dst, int32_t cols) {
    for (int32_t c = 0; c < cols; ++c) {
        uint16_t v;
        std::memcpy(&v, src + 2 * c, 2);
        // The shift moves red and green down one bit, and the mask 0x7fe0 removes the lowest green
        // bit, which would otherwise land in the top bit of blue. Pure green 0x07e0 becomes 0x03f0
        // after the shift and 0x03e0 after the mask; blue is taken from the unshifted value.
        v = uint16_t(((v >> 1) & 0x7fe0) | (v & 0x001f));
        std::memcpy(dst + 2 * c, &v, 2);
    }
}

}  // namespace portable

void fillOpaqueBlack32(uint8_t* dst, int64_t count) {
    // Doubling copies: the first pixel is set by hand, every further memcpy doubles the run.
    if (count <= 0) return;
    const uint32_t black = OpaqueBlack32;
    std::memcpy(dst, &black, 4);
    const size_t total = size_t(count) * 4;
    size_t done = 4;
    while (done < total) {
        // The step never exceeds what is already filled, so the two memcpy ranges cannot overlap.
        // For 5 pixels (20 bytes) the filled length goes 4, 8, 16, and a last step of 4 reaches
        // 20.
        const size_t step = done < total - done ? done : total - done;
        std::memcpy(dst + done, dst, step);
        done += step;
    }
}

namespace {

using RowFunction = void (*)(const uint8_t*, uint8_t*, int32_t);

#ifdef ZENTREL_PIXELROWS_X86

// SSE2 is part of x86-64 itself: no check needed.
void copyOpaque32Sse2(const uint8_t* src, uint8_t* dst, int32_t cols) {
    const __m128i alpha = _mm_set1_epi32(int32_t(OpaqueBlack32));
    int32_t c = 0;
    // Three stages: 16 pixels (64 bytes) at a time, then 4, then the plain loop for at most 3. A
    // row of 23 pixels is split into 16 + 4 + 3.
    for (; c + 16 <= cols; c += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * c + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * c + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * c + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * c), _mm_or_si128(a, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * c + 16), _mm_or_si128(b, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * c + 32), _mm_or_si128(d, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * c + 48), _mm_or_si128(e, alpha));
    }
    for (; c + 4 <= cols; c += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * c), _mm_or_si128(a, alpha));
    }
    portable::copyOpaque32(src + 4 * c, dst + 4 * c, cols - c);
}

// The target attribute lets this one function use AVX2 while the rest of the build stays at the
// baseline, so it may only be called after the processor check in Dispatch. A row of 45 pixels is
// split into 32 + 8 + 5, the last 5 by the plain loop.
__attribute__((target("avx2"))) void copyOpaque32Avx2(const uint8_t* src, uint8_t* dst,
                                                      int32_t cols) {
    const __m256i alpha = _mm256_set1_epi32(int32_t(OpaqueBlack32));
    int32_t c = 0;
    for (; c + 32 <= cols; c += 32) {
        const auto* s = reinterpret_cast<const __m256i*>(src + 4 * c);
        auto* d = reinterpret_cast<__m256i*>(dst + 4 * c);
        const __m256i a = _mm256_loadu_si256(s);
        const __m256i b = _mm256_loadu_si256(s + 1);
        const __m256i e = _mm256_loadu_si256(s + 2);
        const __m256i f = _mm256_loadu_si256(s + 3);
        _mm256_storeu_si256(d, _mm256_or_si256(a, alpha));
        _mm256_storeu_si256(d + 1, _mm256_or_si256(b, alpha));
        _mm256_storeu_si256(d + 2, _mm256_or_si256(e, alpha));
        _mm256_storeu_si256(d + 3, _mm256_or_si256(f, alpha));
    }
    for (; c + 8 <= cols; c += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * c));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * c), _mm256_or_si256(a, alpha));
    }
    // Clears the upper register halves before SSE code runs again; mixing the two without this is
    // slow on many processors.
    _mm256_zeroupper();
    portable::copyOpaque32(src + 4 * c, dst + 4 * c, cols - c);
}

__attribute__((target("ssse3"))) void pack24From32Ssse3(const uint8_t* src, uint8_t* dst,
                                                        int32_t cols) {
    // The return value is used as the number of pixels already packed, so the plain loop resumes
    // at 4 bytes per pixel in the source and 3 in the destination.
    const int32_t c = media::pack24From32Ssse3<0, 2>(src, dst, cols);
    portable::pack24From32(src + 4 * c, dst + 3 * c, cols - c);
}

void rgb555From565Sse2(const uint8_t* src, uint8_t* dst, int32_t cols) {
    const __m128i high = _mm_set1_epi16(0x7fe0);
    const __m128i low = _mm_set1_epi16(0x001f);
    int32_t c = 0;
    for (; c + 8 <= cols; c += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * c));
        // Same arithmetic as the plain loop on eight pixels at once. The shift works within each
        // 16-bit lane, so no bit crosses into the neighbouring pixel.
        const __m128i r =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 1), high), _mm_and_si128(v, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * c), r);
    }
    portable::rgb555From565(src + 2 * c, dst + 2 * c, cols - c);
}

// The defaults are what runs without further checks; the constructor only upgrades them. Each
// function pointer must change together with its name string, since the Isa functions report the
// string.
struct Dispatch {
    RowFunction copy32 = copyOpaque32Sse2;
    const char* copy32Isa = "sse2";
    RowFunction pack24 = portable::pack24From32;
    const char* pack24Isa = "portable";
    RowFunction rgb555 = rgb555From565Sse2;
    const char* rgb555Isa = "sse2";

    Dispatch() {
        // Must precede __builtin_cpu_supports when the first conversion happens during static
        // initialisation, before the runtime has filled in the processor data.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            copy32 = copyOpaque32Avx2;
            copy32Isa = "avx2";
        }
        if (__builtin_cpu_supports("ssse3")) {
            pack24 = pack24From32Ssse3;
            pack24Isa = "ssse3";
        }
    }
};

#else

struct Dispatch {
    RowFunction copy32 = portable::copyOpaque32;
    const char* copy32Isa = "portable";
    RowFunction pack24 = portable::pack24From32;
    const char* pack24Isa = "portable";
    RowFunction rgb555 = portable::rgb555From565;
    const char* rgb555Isa = "portable";
};

#endif

// Decided once, on first use (thread-safe static initialisation).
const Dispatch& dispatch() {
    static const Dispatch d;
    return d;
}

}  // namespace

void copyOpaque32(const uint8_t* src, uint8_t* dst, int32_t cols) {
    dispatch().copy32(src, dst, cols);
}

void pack24From32(const uint8_t* src, uint8_t* dst, int32_t cols) {
    dispatch().pack24(src, dst, cols);
}

void rgb555From565(const uint8_t* src, uint8_t* dst, int32_t cols) {
    dispatch().rgb555(src, dst, cols);
}

const char* copyOpaque32Isa() {
    return dispatch().copy32Isa;
}

const char* pack24From32Isa() {
    return dispatch().pack24Isa;
}

const char* rgb555From565Isa() {
    return dispatch().rgb555Isa;
}

}  // namespace zentrel::pixelrows
