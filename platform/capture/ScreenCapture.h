#pragma once

#include <cstdint>
#include <span>

#include "capture/CaptureTypes.h"

namespace zentrel {

// Copies of the screen into frame memory. One object per recording: opened on the UI thread,
// then used by one thread at a time (the capture tick, or the UI thread for a single frame);
// calls are serialised internally, so an overlap costs a wait, never a corrupt frame.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Bits per pixel of the screen as frames store it: 8 (palette), 16 or 32. Any thread.
    virtual int32_t bitsPerPixel() const = 0;

    // True when the screen shows colours through a changeable palette (8-bit PseudoColor).
    // Any thread.
    virtual bool hasPalette() const = 0;

    // The bounding rectangle of all monitors (within the root window), re-read after the
    // display reported a change of screen size or monitors. Capture or UI thread.
    virtual Rect virtualScreen() = 0;

    // Palette screens: reads the colour cells now (one round trip) and returns a version that
    // goes up by one whenever they differ from the previous read; colour changes come with no
    // notice, so call it before each grab. 0 on screens without a palette. Capture thread.
    virtual uint32_t paletteVersion() = 0;

    // Palette screens: the colour cells of the latest paletteVersion() read (reading them first
    // when none was made), reserved bytes 0. Fills at most entries.size() cells, the rest 0.
    // Capture or UI thread.
    virtual void readPalette(std::span<PaletteEntry> entries) = 0;

    // Copies the rectangle (x, y, width, height) of the virtual screen into `bits`, a bottom-up
    // DIB of `bitCount` bits per pixel with rows padded to 4 bytes (`bits` holds at least
    // height * rowBytes(width, bitCount) bytes). Parts of the rectangle outside the screen are
    // set to 0 (black). bitCount must be the screen's bitsPerPixel(), or 24 on a 32-bit screen.
    // False when the copy failed (display gone, bad arguments); `bits` may then be partly
    // written. Capture thread (or UI thread for a single frame).
    virtual bool grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bits,
                      int32_t bitCount) = 0;

    // Bytes of one DIB row: rows padded to 4 bytes.
    static constexpr uint32_t rowBytes(int32_t width, int32_t bitCount) {
        return (uint32_t(width) * uint32_t(bitCount) / 8 + 3) / 4 * 4;
    }
};

}  // namespace zentrel
