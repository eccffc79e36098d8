#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/RecorderTypes.h"
#include "media/BitmapInfo.h"

namespace zentrel::engine {

// The format of the recorded frames: a BITMAPINFO (40-byte header, bottom-up rows padded to 4
// bytes, uncompressed) with a colour table on palette screens.
class FrameFormat {
public:
    FrameFormat() = default;

    // Frames of width x height at the screen depth. On 4- and 8-bit screens `screenPalette`
    // holds the screen's colour cells (2^bits of them) and `staticCount` the number of fixed
    // colours at each end of the table (1 where the display keeps none). `pinEnds` forces the
    // first cell to black and the last to white, for displays that reserve them so; a display
    // whose first and last cells are ordinary ones must keep their colours.
    static FrameFormat build(int32_t width, int32_t height, int32_t bitsPerPixel,
                             std::span<const PaletteEntry> screenPalette, int32_t staticCount,
                             bool pinEnds = true);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t bitCount() const { return m_bitCount; }

    // The compressor of the 32-bit screen may take 24-bit frames only; before any frame exists.
    void setBitCount(int32_t bitCount) { m_bitCount = bitCount; }

    // Bytes of one row and of one frame: rows padded to 4 bytes.
    uint32_t rowBytes() const;
    uint32_t frameByteSize() const;

    // 2^bits on screens of 8 bits or fewer, else 0.
    int32_t colourCount() const { return int32_t(m_colours.size()); }
    std::span<const PaletteEntry> colours() const { return m_colours; }

    // A palette change: the new colour cells, reserved bytes 0.
    void setColours(std::span<const PaletteEntry> colours);

    // The bitmap format: header then colour count x 4 bytes of table.
    BitmapInfo bitmapInfo() const;
    static BitmapInfo bitmapInfo(int32_t width, int32_t height, int32_t bitCount,
                                 std::span<const PaletteEntry> colours);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitCount = 0;
    std::vector<PaletteEntry> m_colours;
};

}  // namespace zentrel::engine
