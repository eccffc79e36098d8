#pragma once

#include <cstdint>
#include <cstring>

namespace zentrel {

// 16-bit samples are little-endian in the sound track and in wave files,
// whatever the machine; buffers need not be aligned.
inline int16_t readSample16(const uint8_t* data, uint32_t index) {
    const uint8_t* p = data + 2 * static_cast<std::size_t>(index);
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline void writeSample16(uint8_t* data, uint32_t index, int16_t value) {
    uint8_t* p = data + 2 * static_cast<std::size_t>(index);
    const auto bits = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(bits);
    p[1] = static_cast<uint8_t>(bits >> 8);
}

// Sums that would overflow are held at the ends of the range: a loud click on
// loud sound clips rather than wrapping round into noise.
inline int16_t mixSaturated16(int16_t a, int16_t b) {
    const int sum = a + b;
    return static_cast<int16_t>(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
}

// 8-bit samples are unsigned around 128.
inline uint8_t mixSaturated8(uint8_t a, uint8_t b) {
    const int sum = a + b - 256;
    return static_cast<uint8_t>((sum > 127 ? 127 : (sum < -128 ? -128 : sum)) + 128);
}

}  // namespace zentrel
