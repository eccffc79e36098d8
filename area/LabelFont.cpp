/*
 * Turns a short text into geometry for a label and draws nothing itself: one method gives the
 * outer size, the other the lit pixels as rectangles one row high. Both advance by GlyphWidth + 1
 * per character from the same margin, so the rectangles stay inside that size. A character without
 * a glyph still takes up its cell but lights nothing.
 */
#include "area/LabelFont.h"

#include <array>

namespace zentrel::area {

namespace {

// Each row of a glyph: bit 4 is its leftmost pixel.
using Glyph = std::array<uint8_t, LabelFont::GlyphHeight>;

constexpr std::array<Glyph, 10> Digits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};
constexpr Glyph Times = {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11};
constexpr Glyph Blank = {0, 0, 0, 0, 0, 0, 0};

const Glyph& glyphFor(char c) {
    if (c >= '0' && c <= '9') return Digits[size_t(c - '0')];
    if (c == 'x') return Times;
    return Blank;
}

}  // namespace

AreaPoint LabelFont::labelSize(std::string_view text) {
    const int32_t n = int32_t(text.size());
    // The last character has no gap after it: "10x20" gives 5 * 6 - 1 = 29 pixels, 33 with both
    // margins. Without the test for 0, empty text would come out at -1.
    const int32_t textWidth = n == 0 ? 0 : n * (GlyphWidth + 1) - 1;
    return {textWidth + 2 * Margin, GlyphHeight + 2 * Margin};
}

std::vector<AreaRect> LabelFont::textPixels(std::string_view text) {
    std::vector<AreaRect> runs;
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph& glyph = glyphFor(text[i]);
        const int32_t left = Margin + int32_t(i) * (GlyphWidth + 1);
        for (int32_t row = 0; row < GlyphHeight; ++row) {
            const int32_t y = Margin + row;
            int32_t col = 0;
            while (col < GlyphWidth) {
                // Row 0x11 gives two runs, columns 0 to 1 and 4 to 5, with the right end
                // exclusive.
                if (!(glyph[size_t(row)] & (0x10 >> col))) {
                    ++col;
                    continue;
                }
                const int32_t start = col;
                while (col < GlyphWidth && (glyph[size_t(row)] & (0x10 >> col))) ++col;
                runs.push_back({left + start, y, left + col, y + 1});
            }
        }
    }
    return runs;
}

}  // namespace zentrel::area
