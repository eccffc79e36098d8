#include "engine/CursorOverlay.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace zentrel::engine {

namespace {

uint8_t* pixelAddress(const FrameView& f, int32_t x, int32_t y) {
    // Bottom-up rows: frame row 0 is the last row in memory.
    return f.bits + size_t(f.height - 1 - y) * f.rowBytes + size_t(x) * size_t(f.bitCount / 8);
}

uint8_t nearestIndex(std::span<const PaletteEntry> palette, uint8_t r, uint8_t g, uint8_t b) {
    int32_t best = 0;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    for (size_t i = 0; i < palette.size(); ++i) {
        const int32_t dr = int32_t(palette[i].red) - r;
        const int32_t dg = int32_t(palette[i].green) - g;
        const int32_t db = int32_t(palette[i].blue) - b;
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(i);
            if (d == 0) break;
        }
    }
    return uint8_t(best);
}

uint8_t mix(uint8_t over, uint8_t under, uint32_t alpha) {
    return uint8_t((over * alpha + under * (255 - alpha) + 127) / 255);
}

}  // namespace

uint32_t CursorOverlay::pixelRgb(const FrameView& f, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= f.width || y >= f.height) return 0;
    const uint8_t* p = pixelAddress(f, x, y);
    switch (f.bitCount) {
        case 32:
        case 24:
            return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        case 16: {
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            return (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
        }
        case 8: {
            if (p[0] >= f.palette.size()) return 0;
            const PaletteEntry& e = f.palette[p[0]];
            return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
        }
        default:
            return 0;
    }
}

void CursorOverlay::blendPixel(FrameView& f, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b,
                               uint32_t alpha) {
    if (alpha == 0 || x < 0 || y < 0 || x >= f.width || y >= f.height) return;
    if (alpha < 255) {
        const uint32_t under = pixelRgb(f, x, y);
        r = mix(r, uint8_t(under >> 16), alpha);
        g = mix(g, uint8_t(under >> 8), alpha);
        b = mix(b, uint8_t(under), alpha);
    }
    uint8_t* p = pixelAddress(f, x, y);
    switch (f.bitCount) {
        case 32:
            // Opaque, like every 32-bit pixel the screen copy produces.
            p[3] = 255;
            [[fallthrough]];
        case 24:
            p[0] = b;
            p[1] = g;
            p[2] = r;
            break;
        case 16: {
            const uint32_t v = uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3);
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            break;
        }
        case 8:
            if (!f.palette.empty()) p[0] = nearestIndex(f.palette, r, g, b);
            break;
        default:
            break;
    }
}

void CursorOverlay::drawCursor(FrameView& frame, const CursorImage& cursor, int32_t left,
                               int32_t top) {
    if (cursor.width <= 0 || cursor.height <= 0 ||
        cursor.argb.size() < size_t(cursor.width) * size_t(cursor.height)) {
        return;
    }
    for (int32_t cy = 0; cy < cursor.height; ++cy) {
        const int32_t y = top + cy;
        if (y < 0 || y >= frame.height) continue;
        for (int32_t cx = 0; cx < cursor.width; ++cx) {
            const int32_t x = left + cx;
            if (x < 0 || x >= frame.width) continue;
            const uint32_t v = cursor.argb[size_t(cy) * size_t(cursor.width) + size_t(cx)];
            blendPixel(frame, x, y, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), v >> 24);
        }
    }
}

void CursorOverlay::drawWideLine(FrameView& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 uint8_t r, uint8_t g, uint8_t b) {
    // 64-bit steps: the ends come from a cursor position and a stored size, and their
    // difference may not fit 32 bits.
    const int64_t dx = std::abs(int64_t(x1) - x0);
    const int64_t dy = std::abs(int64_t(y1) - y0);
    // A line whose box (with the pen's width) misses the frame draws nothing; this also keeps
    // the walk below from running over a stretch it could never show.
    if (std::max(x0, x1) < -1 || std::min(x0, x1) > frame.width || std::max(y0, y1) < -1 ||
        std::min(y0, y1) > frame.height) {
        return;
    }
    const int64_t sx = x0 < x1 ? 1 : -1;
    const int64_t sy = y0 < y1 ? 1 : -1;
    // The pen's width lies across the line: a short vertical run for flat lines, a horizontal
    // one for steep and diagonal lines.
    const bool flat = dx > dy;
    int64_t err = dx - dy;
    int64_t x = x0;
    int64_t y = y0;
    while (x != x1 || y != y1) {
        if (x >= -1 && y >= -1 && x <= frame.width && y <= frame.height) {
            for (int32_t k = -1; k <= 1; ++k) {
                if (flat) {
                    blendPixel(frame, int32_t(x), int32_t(y) + k, r, g, b, 255);
                } else {
                    blendPixel(frame, int32_t(x) + k, int32_t(y), r, g, b, 255);
                }
            }
        }
        const int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

void CursorOverlay::drawStarburst(FrameView& frame, int32_t cx, int32_t cy, int32_t size,
                                  uint32_t colourRef) {
    if (size == 0) return;
    // The stored size comes from the registry or an options file unchecked; the option page
    // accepts MinStarSize to MaxStarSize, and nothing outside that is worth drawing.
    const int32_t s = std::clamp(size, MinStarSize, MaxStarSize);
    // A centre far outside the frame (an area moved past the screen) must not overflow the
    // arm ends; such a star shows nothing anyway.
    if (cx < -MaxStarSize - 1 || cy < -MaxStarSize - 1 || cx > frame.width + MaxStarSize + 1 ||
        cy > frame.height + MaxStarSize + 1) {
        return;
    }
    const uint8_t r = uint8_t(colourRef);
    const uint8_t g = uint8_t(colourRef >> 8);
    const uint8_t b = uint8_t(colourRef >> 16);
    const int32_t d = (3 * s) / 4;
    drawWideLine(frame, cx - s, cy, cx + s, cy, r, g, b);
    drawWideLine(frame, cx, cy + s, cx, cy - s, r, g, b);
    drawWideLine(frame, cx - d, cy - d, cx + d, cy + d, r, g, b);
    drawWideLine(frame, cx + d, cy - d, cx - d, cy + d, r, g, b);
}

}  // namespace zentrel::engine
