#include "engine/FrameFormat.h"

#include <algorithm>
#include <cstring>

namespace zentrel::engine {

namespace {

uint32_t rowBytesFor(int32_t width, int32_t bitCount) {
    return uint32_t(bitmapRowBytes(width, bitCount));
}

}  // namespace

FrameFormat FrameFormat::build(int32_t width, int32_t height, int32_t bitsPerPixel,
                               std::span<const PaletteEntry> screenPalette, int32_t staticCount,
                               bool pinEnds) {
    FrameFormat format;
    format.m_width = width;
    format.m_height = height;
    format.m_bitCount = bitsPerPixel;
    const int32_t count = bitsPerPixel <= 8 ? (1 << bitsPerPixel) : 0;
    format.m_colours.assign(size_t(count), PaletteEntry{});
    // 1- and 2-bit screens keep an empty (black) table: there is nothing sensible to mark.
    if (count <= 3) return format;

    std::vector<PaletteEntry> cells(static_cast<size_t>(count));
    std::copy_n(screenPalette.begin(), std::min<size_t>(screenPalette.size(), cells.size()),
                cells.begin());
    if (pinEnds) {
        // The ends of the table are pinned so that black and white always exist for the player.
        cells.front() = PaletteEntry{0, 0, 0, 0};
        cells.back() = PaletteEntry{255, 255, 255, 0};
    }

    const int32_t s = std::max(staticCount, 0);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t flag = 0;
        if (i >= s && i < count - s) {
            // A free cell that repeats a fixed colour of the top end is marked reserved, so that
            // a palette-realising player does not collapse the two; every other free cell keeps
            // its own slot.
            const PaletteEntry& c = cells[size_t(i)];
            const bool repeatsStatic =
                std::any_of(cells.begin() + (count - s), cells.end(), [&](const PaletteEntry& e) {
                    return e.red == c.red && e.green == c.green && e.blue == c.blue;
                });
            flag = repeatsStatic ? 1 : 4;
        }
        format.m_colours[size_t(i)] =
            PaletteEntry{cells[size_t(i)].blue, cells[size_t(i)].green, cells[size_t(i)].red, flag};
    }
    return format;
}

uint32_t FrameFormat::rowBytes() const {
    return rowBytesFor(m_width, m_bitCount);
}

uint32_t FrameFormat::frameByteSize() const {
    return rowBytes() * uint32_t(m_height);
}

void FrameFormat::setColours(std::span<const PaletteEntry> colours) {
    for (size_t i = 0; i < m_colours.size() && i < colours.size(); ++i) {
        m_colours[i] = PaletteEntry{colours[i].blue, colours[i].green, colours[i].red, 0};
    }
}

BitmapInfo FrameFormat::bitmapInfo() const {
    return bitmapInfo(m_width, m_height, m_bitCount, m_colours);
}

BitmapInfo FrameFormat::bitmapInfo(int32_t width, int32_t height, int32_t bitCount,
                                   std::span<const PaletteEntry> colours) {
    // Sub-byte depths leave the image size 0, as their frames have no whole-byte rows.
    const uint32_t imageBytes = bitCount >= 8 ? rowBytesFor(width, bitCount) * uint32_t(height) : 0;
    return BitmapInfo::withColours(width, height, bitCount, colours, imageBytes);
}

}  // namespace zentrel::engine
