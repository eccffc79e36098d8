#pragma once

#include <cstdint>
#include <vector>

#include "media/BitmapInfo.h"

namespace zentrel::compressor::testing {

// A repeatable screen as recorders see it: a desktop gradient, a window with border, title bar
// and lines of text-like glyphs that grow as if typed, and a patterned area that moves every
// frame. Frames come as bottom-up DIBs of 8 (palette), 16 (5-5-5), 24 or 32 bits.
class DesktopScene {
public:
    DesktopScene(int width, int height, int bitCount);

    const BitmapInfo& format() const { return m_format; }
    // 8-bit scenes: the palette turned to its negative, as a palette change on the screen.
    void invertPalette();
    // Frame `index` in the format's layout (rows padded to 4 bytes, bottom row first).
    const std::vector<std::uint8_t>& frame(int index);
    // The same frame as top-down B,G,R bytes, 3 per pixel, unpadded: what a decoder's
    // bgr24 output is compared with. For 16-bit frames the 5-bit values are widened as
    // decoders do (v << 3 | v >> 2).
    std::vector<std::uint8_t> frameAsBgr24(int index);

private:
    void colourAt(int x, int y, int index, std::uint8_t rgb[3]) const;

    int m_width;
    int m_height;
    int m_bitCount;
    BitmapInfo m_format;
    std::vector<std::uint8_t> m_pixels;
};

}  // namespace zentrel::compressor::testing
