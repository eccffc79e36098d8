#include "DesktopScene.h"

#include <algorithm>

namespace zentrel::compressor::testing {

namespace {

std::uint32_t hash(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// 6 x 6 x 6 colour cube in the first 216 palette entries; the rest are greys.
std::uint8_t cubeIndex(const std::uint8_t rgb[3]) {
    auto level = [](std::uint8_t v) { return (v * 5 + 127) / 255; };
    return static_cast<std::uint8_t>(level(rgb[0]) * 36 + level(rgb[1]) * 6 + level(rgb[2]));
}

void paletteColour(int index, std::uint8_t rgb[3]) {
    if (index < 216) {
        rgb[0] = static_cast<std::uint8_t>(index / 36 * 51);
        rgb[1] = static_cast<std::uint8_t>(index / 6 % 6 * 51);
        rgb[2] = static_cast<std::uint8_t>(index % 6 * 51);
    } else {
        const auto grey = static_cast<std::uint8_t>((index - 216) * 255 / 39);
        rgb[0] = rgb[1] = rgb[2] = grey;
    }
}

}  // namespace

DesktopScene::DesktopScene(int width, int height, int bitCount)
    : m_width(width),
      m_height(height),
      m_bitCount(bitCount),
      m_format(BitmapInfo::uncompressed(width, height, bitCount)) {
    if (bitCount == 8) {
        for (int i = 0; i < 256; ++i) {
            std::uint8_t rgb[3];
            paletteColour(i, rgb);
            m_format.trailer[i * 4 + 0] = rgb[2];
            m_format.trailer[i * 4 + 1] = rgb[1];
            m_format.trailer[i * 4 + 2] = rgb[0];
            m_format.trailer[i * 4 + 3] = 4;  // palette flags, not alpha: must be ignored
        }
    }
    m_pixels.assign(m_format.frameSizeBytes(), 0);
}

void DesktopScene::colourAt(int x, int y, int index, std::uint8_t rgb[3]) const {
    // Desktop: a smooth gradient.
    rgb[0] = 20;
    rgb[1] = static_cast<std::uint8_t>(60 + y * 80 / m_height);
    rgb[2] = static_cast<std::uint8_t>(120 + x * 100 / m_width);

    const int left = m_width / 8, top = m_height / 6;
    const int right = left + m_width * 5 / 8, bottom = top + m_height * 2 / 3;
    if (x >= left && x < right && y >= top && y < bottom) {
        const bool border = x == left || x == right - 1 || y == top || y == bottom - 1;
        const int titleHeight = std::max(8, m_height / 24);
        if (border) {
            rgb[0] = rgb[1] = rgb[2] = 64;
            return;
        }
        const bool title = y < top + titleHeight;
        rgb[0] = title ? 0 : 255;
        rgb[1] = title ? 0 : 255;
        rgb[2] = title ? 153 : 255;
        // Text: glyph cells of 6 x 10 pixels with a 5 x 7 pattern; the body's lines fill up
        // one glyph per frame, as if typed.
        const int cellX = (x - left - 4) / 6,
                  cellY = (y - top - (title ? 1 : titleHeight + 4)) / 10;
        const int inX = (x - left - 4) % 6, inY = (y - top - (title ? 1 : titleHeight + 4)) % 10;
        if (x - left < 4 || cellY < 0 || inX >= 5 || inY >= 7) return;
        if (title && cellY > 0) return;
        const int typed = title ? 30 : (index + 1) * 7 + 200;
        const int columns = (right - left - 8) / 6;
        if (cellY * columns + cellX >= typed) return;
        const std::uint32_t glyph =
            hash(static_cast<std::uint32_t>(cellX), static_cast<std::uint32_t>(cellY));
        if (glyph % 7 == 0) return;  // word gap
        // inX and inY are negative left of and above a cell's ink; those rows and columns
        // pick a bit like any other, from the positive remainder.
        if ((glyph >> static_cast<unsigned>(inY * 5 + inX + 29 * 5) % 29) & 1) {
            const std::uint8_t ink = title ? 255 : 0;
            rgb[0] = rgb[1] = rgb[2] = ink;
        }
    }

    // The moving area: a patterned block sliding across, bouncing at the edges.
    const int boxWidth = std::max(8, m_width / 8), boxHeight = std::max(6, m_height / 8);
    const int travel = std::max(1, m_width - boxWidth);
    int offset = (index * 4) % (2 * travel);
    if (offset > travel) offset = 2 * travel - offset;
    const int boxY = m_height * 2 / 3;
    if (x >= offset && x < offset + boxWidth && y >= boxY && y < boxY + boxHeight) {
        const int u = x - offset, v = y - boxY;
        rgb[0] = static_cast<std::uint8_t>(u * 255 / boxWidth);
        rgb[1] = static_cast<std::uint8_t>(((u / 4 + v / 4) & 1) ? 220 : 40);
        rgb[2] = static_cast<std::uint8_t>(v * 255 / boxHeight);
    }
}

void DesktopScene::invertPalette() {
    for (std::size_t i = 0; i < m_format.trailer.size(); ++i) {
        if (i % 4 != 3) m_format.trailer[i] = static_cast<std::uint8_t>(255 - m_format.trailer[i]);
    }
}

const std::vector<std::uint8_t>& DesktopScene::frame(int index) {
    const std::size_t stride = m_format.strideBytes();
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* row = m_pixels.data() + static_cast<std::size_t>(m_height - 1 - y) * stride;
        for (int x = 0; x < m_width; ++x) {
            std::uint8_t rgb[3];
            colourAt(x, y, index, rgb);
            switch (m_bitCount) {
                case 8:
                    row[x] = cubeIndex(rgb);
                    break;
                case 16: {
                    const auto value = static_cast<std::uint16_t>((rgb[0] >> 3) << 10 |
                                                                  (rgb[1] >> 3) << 5 | rgb[2] >> 3);
                    row[x * 2] = static_cast<std::uint8_t>(value & 0xFF);
                    row[x * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
                    break;
                }
                case 24:
                    row[x * 3] = rgb[2];
                    row[x * 3 + 1] = rgb[1];
                    row[x * 3 + 2] = rgb[0];
                    break;
                default:
                    row[x * 4] = rgb[2];
                    row[x * 4 + 1] = rgb[1];
                    row[x * 4 + 2] = rgb[0];
                    row[x * 4 + 3] = 0x5A;  // the unused byte holds junk on real screens
                    break;
            }
        }
    }
    return m_pixels;
}

std::vector<std::uint8_t> DesktopScene::frameAsBgr24(int index) {
    const auto& pixels = frame(index);
    const std::size_t stride = m_format.strideBytes();
    std::vector<std::uint8_t> result(static_cast<std::size_t>(m_width) * m_height * 3);
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* row =
            pixels.data() + static_cast<std::size_t>(m_height - 1 - y) * stride;
        std::uint8_t* out = result.data() + static_cast<std::size_t>(y) * m_width * 3;
        for (int x = 0; x < m_width; ++x) {
            std::uint8_t b, g, r;
            switch (m_bitCount) {
                case 8: {
                    const std::uint8_t* entry = m_format.trailer.data() + row[x] * 4;
                    b = entry[0], g = entry[1], r = entry[2];
                    break;
                }
                case 16: {
                    const int value = row[x * 2] | row[x * 2 + 1] << 8;
                    auto widen = [](int v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
                    r = widen(value >> 10 & 31), g = widen(value >> 5 & 31), b = widen(value & 31);
                    break;
                }
                case 24:
                    b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
                    break;
                default:
                    b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2];
                    break;
            }
            out[x * 3] = b, out[x * 3 + 1] = g, out[x * 3 + 2] = r;
        }
    }
    return result;
}

}  // namespace zentrel::compressor::testing
