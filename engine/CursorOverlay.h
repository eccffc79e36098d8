#pragma once

#include <cstdint>
#include <span>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// A frame's pixels as the overlay sees them: a bottom-up DIB of 8, 16 (5-5-5), 24 or 32 bits.
struct FrameView {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 32;
    uint32_t rowBytes = 0;
    std::span<const PaletteEntry> palette;  // 8-bit frames: the frame's colour table
};

// Draws the cursor and the click starburst into a frame. Coordinates are frame pixels counted
// from the top-left corner of the recorded area; everything is clipped to the frame. Runs on the
// capture thread (or the UI thread for a single frame); keeps no state between frames.
class CursorOverlay {
public:
    // The cursor image with its alpha, its top-left corner at (left, top).
    static void drawCursor(FrameView& frame, const CursorImage& cursor, int32_t left, int32_t top);

    // Arm lengths a starburst is drawn with; a stored `StarSize` outside is drawn at the
    // nearer end (0 still means no starburst).
    static constexpr int32_t MinStarSize = 4;
    static constexpr int32_t MaxStarSize = 32;

    // The eight-armed star around (cx, cy): arms of `size` horizontally and vertically,
    // (3 x size) / 4 diagonally, lines 3 pixels wide, each drawn up to (not including) its end
    // point. `colourRef` has red in the lowest byte.
    static void drawStarburst(FrameView& frame, int32_t cx, int32_t cy, int32_t size,
                              uint32_t colourRef);

    // Blends (r, g, b) with `alpha` (0..255) over the pixel at (x, y); outside is ignored.
    static void blendPixel(FrameView& frame, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b,
                           uint32_t alpha);

    // The colour of the pixel at (x, y) as 0x00RRGGBB (0 outside).
    static uint32_t pixelRgb(const FrameView& frame, int32_t x, int32_t y);

private:
    static void drawWideLine(FrameView& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             uint8_t r, uint8_t g, uint8_t b);
};

}  // namespace zentrel::engine
