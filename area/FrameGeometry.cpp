/*
 * Computes the geometry and colour of the markings around the recorded area. The frame functions
 * share a margin of 2 pixels on every side and must change together, or the ring would no longer
 * enclose the area exactly. The flashing outline is worked out separately in screen coordinates
 * and clipped to the screen.
 */
#include "area/FrameGeometry.h"

#include <algorithm>
#include <array>

namespace zentrel::area {

AreaRect frameWindowRect(const StoredArea& a) {
    return {a.startX - 2, a.startY - 2, a.startX + a.width + 2, a.startY + a.height + 2};
}

std::vector<AreaRect> frameRing(const StoredArea& a) {
    // In the frame window's own coordinates; a ring of 2 leaves a hole of exactly width by height.
    return outlineBands({0, 0, a.width + 4, a.height + 4}, 2);
}

AreaRect framePaintRect(const StoredArea& a) {
    return {1, 1, a.width + 3, a.height + 3};
}

FrameColour frameColour(IndicatedState state, bool blinkRect, int32_t grabCount) {
    if (state != IndicatedState::Recording) return FrameColour::Black;
    // Even grab counts show white and odd ones red, so the colour changes as the count advances.
    if (blinkRect && grabCount % 2 == 0) return FrameColour::White;
    return FrameColour::Red;
}

void flashingOutline(const StoredArea& a, IndicatedState state, const AreaRect& screen,
                     std::vector<AreaRect>& bands) {
    // Cleared before the early return, so a reused vector never keeps old bands.
    bands.clear();
    // The outline's rectangle runs 2 pixels outside the area; a 3-pixel line is centred on it,
    // so its inner edge is the area's own border and never inside it.
    const AreaRect rect{a.startX - 2, a.startY - 2, a.startX + a.width + 2,
                        a.startY + a.height + 2};
    if (rect.left < screen.left && rect.top < screen.top && rect.right > screen.right &&
        rect.bottom > screen.bottom) {
        return;
    }
    const bool thick = state == IndicatedState::Recording;
    const AreaRect outer =
        thick ? AreaRect{rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1} : rect;
    std::array<AreaRect, 4> all;
    // With startX 100 the thick left line covers 97 to 99, the thin one only 98.
    const size_t count = outlineBands(outer, thick ? 3 : 1, all);
    for (size_t i = 0; i < count; ++i) {
        const AreaRect& band = all[i];
        const AreaRect clipped{std::max(band.left, screen.left), std::max(band.top, screen.top),
                               std::min(band.right, screen.right),
                               std::min(band.bottom, screen.bottom)};
        // With startX 0 on a screen starting at 0, the left band clips to nothing and is dropped.
        if (!clipped.empty()) bands.push_back(clipped);
    }
}

std::vector<AreaRect> flashingOutline(const StoredArea& a, IndicatedState state,
                                      const AreaRect& screen) {
    std::vector<AreaRect> bands;
    flashingOutline(a, state, screen, bands);
    return bands;
}

}  // namespace zentrel::area
