#pragma once

#include <cstdint>
#include <span>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// The screen the recorder copies from. One object per recording: the start opens it on the UI
// thread, the capture tick (or the single-frame capture on the UI thread, never both at once)
// grabs through it, the stop closes it after the last tick has returned.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // Bits per pixel of the screen (8 on a PseudoColor screen, 16, 24 or 32). Any thread.
    virtual int32_t bitsPerPixel() const = 0;

    // The bounding rectangle of all monitors, for panning. UI thread, at start.
    virtual Rect virtualScreen() = 0;

    // Palette screens only: a number that changes whenever the colour cells differ from the last
    // read; the colour cells change without any notice, so implementations read them at each
    // call. Capture thread (or UI thread at start).
    virtual uint32_t paletteVersion() = 0;

    // Palette screens only: the current colour cells, one entry per colour (reserved byte 0).
    virtual void readPalette(std::span<PaletteEntry> entries) = 0;

    // Copies the rectangle (x, y, width, height) of the screen into `bits` as a bottom-up DIB of
    // `bitCount` bits per pixel with rows padded to 4 bytes. Parts of the rectangle outside the
    // screen are left as they are. Returns false when the copy failed. Capture thread.
    virtual bool grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bits,
                      int32_t bitCount) = 0;
};

}  // namespace zentrel::engine
