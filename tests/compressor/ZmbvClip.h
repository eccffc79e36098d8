#pragma once

#include <cstdint>
#include <vector>

#include "media/BitmapInfo.h"

namespace zentrel::compressor::testing {

// Frames for the ZMBV tests, at 8, 16 or 32 bits and any size, with what a decoder must give
// back for each: a screen (text typed, an area sliding across), a page that scrolls a few
// rows and a pixel sideways each frame (blocks found again elsewhere in the last frame), a
// picture where every pixel changes, and the screen with its palette turned to the negative
// half-way (8 bits).
enum class ZmbvContent { Screen = 1, Scrolling, Moving, PaletteChange };

struct ZmbvClip {
    BitmapInfo format;
    std::vector<std::vector<std::uint8_t>> frames;  // bottom-up DIBs with the input's slack
    // The colour table from each frame on (8 bits; empty when it stays).
    std::vector<std::vector<std::uint8_t>> paletteChanges;
    std::vector<std::vector<std::uint8_t>> expected;  // top-down B, G, R bytes per frame
};

ZmbvClip makeZmbvClip(ZmbvContent content, int width, int height, int bitCount, int frameCount);

// A frame in `format` (bottom-up DIB) as top-down B, G, R bytes, 5-bit values widened as
// decoders widen them.
std::vector<std::uint8_t> dibAsBgr24(const BitmapInfo& format, const std::uint8_t* pixels);

}  // namespace zentrel::compressor::testing
