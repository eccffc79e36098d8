#pragma once

#include <cstdint>

namespace zentrel::testing {

// The known picture the rig draws, as a function of the screen position, so a test can say
// what any copied pixel must be without keeping a reference image. Neighbouring pixels differ
// in every channel, so an off-by-one row or column, a missed flip or swapped channels all show.
inline uint32_t patternRgb(int32_t x, int32_t y) {
    const uint32_t r = uint32_t(x * 7 + y * 3) & 0xff;
    const uint32_t g = uint32_t(x * 5 + y * 11 + 64) & 0xff;
    const uint32_t b = uint32_t(x * 13 + y * 2 + 128) & 0xff;
    return r << 16 | g << 8 | b;
}

// The same for 8-bit palette screens: the colour cell index at a screen position.
inline uint8_t patternIndex(int32_t x, int32_t y) {
    return uint8_t(x * 7 + y * 13 + 1);
}

}  // namespace zentrel::testing
