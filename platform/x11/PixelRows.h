#pragma once

#include <cstdint>

namespace zentrel::pixelrows {

// The per-row conversions from the server's image format into frame rows. A full-HD copy runs
// them over 8 MB per frame, so they pick the widest vector unit the processor offers at run
// time (the build targets plain x86-64); other architectures get the portable loops, which
// the compiler vectorises as far as it can.

// 32-bit B, G, R, X pixels as they stand, with the X byte set to 255: players and image
// exporters read 32-bit frames as B, G, R, A, and an alpha of 0 would make them transparent.
void copyOpaque32(const uint8_t* src, uint8_t* dst, int32_t cols);
// 32-bit B, G, R, X pixels packed into 24-bit B, G, R.
void pack24From32(const uint8_t* src, uint8_t* dst, int32_t cols);
// 16-bit 5:6:5 pixels as 5:5:5 (green loses its lowest bit).
void rgb555From565(const uint8_t* src, uint8_t* dst, int32_t cols);

// The same conversions without vector instructions: the reference the tests and the benchmark
// compare with, and what the dispatch uses where nothing better is there.
namespace portable {
void copyOpaque32(const uint8_t* src, uint8_t* dst, int32_t cols);
void pack24From32(const uint8_t* src, uint8_t* dst, int32_t cols);
void rgb555From565(const uint8_t* src, uint8_t* dst, int32_t cols);
}  // namespace portable

// The instruction set each conversion runs with on this processor ("avx2", "ssse3", "sse2",
// "portable"), for benchmarks and logs.
const char* copyOpaque32Isa();
const char* pack24From32Isa();
const char* rgb555From565Isa();

// 32-bit frame pixels that show black: B, G, R 0 and the X byte 255.
inline constexpr uint32_t OpaqueBlack32 = 0xff000000u;
// Fills `count` 32-bit pixels at `dst` (any alignment) with OpaqueBlack32.
void fillOpaqueBlack32(uint8_t* dst, int64_t count);

}  // namespace zentrel::pixelrows
