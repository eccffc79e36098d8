#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "area/AreaGeometry.h"

namespace zentrel::area {

// The size label's own small bitmap font (digits and "x"), so the label looks the same on
// every display, needs no server fonts and has a size known in advance: 5 by 7 pixel glyphs a
// pixel apart, with a 2-pixel margin round the text.
class LabelFont {
public:
    static constexpr int32_t GlyphWidth = 5;
    static constexpr int32_t GlyphHeight = 7;
    static constexpr int32_t Margin = 2;

    // Width and height of the label showing `text`.
    static AreaPoint labelSize(std::string_view text);

    // The lit (text) pixels of the label, relative to its top-left corner, as row runs.
    static std::vector<AreaRect> textPixels(std::string_view text);
};

}  // namespace zentrel::area
