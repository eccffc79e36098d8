/*
 * Does the pixel arithmetic of picking an area, without state or drawing. Picked points are
 * inclusive while rectangles end exclusively, so much of the code turns one form into the other.
 * Rubber band and window outline both go through outlineBands, which keeps its pieces disjoint
 * because a pixel inverted twice would look untouched.
 */
#include "area/AreaGeometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zentrel::area {

AreaRect orderedRect(AreaPoint a, AreaPoint b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

int32_t sizeMult4Rounded(int32_t value) {
    if (value % 4 == 0) return value;
    // Only a remainder of 3 rounds up: 335 gives 336, but 334 gives 332.
    return ((value + 1) / 4) * 4;
}

StoredArea storedArea(const AreaRect& picked, bool sizeMult4) {
    StoredArea area{picked.left, picked.top, picked.width(), picked.height()};
    if (sizeMult4) {
        // The origin stays, so rounding moves only the right and bottom edges.
        area.width = sizeMult4Rounded(area.width);
        area.height = sizeMult4Rounded(area.height);
    }
    return area;
}

AreaPoint nudged(AreaPoint end, Nudge nudge, int32_t coverWidth, int32_t coverHeight) {
    switch (nudge) {
        case Nudge::Left:
            end.x = std::max(end.x - 1, 0);
            break;
        case Nudge::Right:
            end.x = std::min(end.x + 1, coverWidth - 1);
            break;
        case Nudge::Up:
            end.y = std::max(end.y - 1, 0);
            break;
        case Nudge::Down:
            end.y = std::min(end.y + 1, coverHeight - 1);
            break;
        case Nudge::None:
            break;
    }
    return end;
}

std::string labelText(AreaPoint anchor, AreaPoint end) {
    const int32_t w = std::abs(end.x - anchor.x);
    const int32_t h = std::abs(end.y - anchor.y);
    char text[32];
    // Both corners count, hence the added 1: x from 10 to 19 shows a width of 10.
    std::snprintf(text, sizeof text, "%dx%d", w + 1, h + 1);
    return text;
}

AreaRect labelRect(AreaPoint anchor, AreaPoint end, int32_t cx, int32_t cy, int32_t coverWidth,
                   int32_t coverHeight) {
    const int32_t minx = std::min(anchor.x, end.x);
    const int32_t maxx = std::max(anchor.x, end.x);
    const int32_t miny = std::min(anchor.y, end.y);
    const int32_t maxy = std::max(anchor.y, end.y);
    const int32_t w = maxx - minx;
    const int32_t h = maxy - miny;
    int32_t x;
    int32_t y;
    // One roomy direction is enough, so the label may overhang in the other. Corners (100,100) and
    // (300,110) with a 40 by 16 label pass on width alone and place it at (180,97).
    if (cx < w - 24 || cy < h - 24) {
        // C++ division truncates toward zero, as the placement asks.
        x = (minx + maxx - cx) / 2;
        y = (miny + maxy - cy) / 2;
    } else {
        x = minx - cx;
        // Each axis falls back by itself: minx 30 with cx 40 gives -10, so x becomes maxx.
        if (x < 0) x = maxx;
        y = miny - cy;
        if (y < 0) y = maxy;
    }
    // The fallback to maxx or maxy can run past the cover, so the label is pulled back: x 1900
    // with cx 40 on a 1920 cover becomes 1880.
    if (x < 0) {
        x = 0;
    } else if (x + cx > coverWidth) {
        x = coverWidth - cx;
    }
    if (y < 0) {
        y = 0;
    } else if (y + cy > coverHeight) {
        y = coverHeight - cy;
    }
    return {x, y, x + cx, y + cy};
}

size_t outlineBands(const AreaRect& outer, int32_t thickness, std::array<AreaRect, 4>& bands) {
    if (outer.empty() || thickness <= 0) return 0;
    const int32_t t = thickness;
    // Opposite bands would meet or overlap here, as with thickness 5 on a width of 10.
    if (2 * t >= outer.width() || 2 * t >= outer.height()) {
        // No hole: the outline is the whole rectangle.
        bands[0] = outer;
        return 1;
    }
    bands[0] = {outer.left, outer.top, outer.right, outer.top + t};
    bands[1] = {outer.left, outer.bottom - t, outer.right, outer.bottom};
    // The side bands leave out the corners, which already belong to the top and bottom bands.
    bands[2] = {outer.left, outer.top + t, outer.left + t, outer.bottom - t};
    bands[3] = {outer.right - t, outer.top + t, outer.right, outer.bottom - t};
    return 4;
}

std::vector<AreaRect> outlineBands(const AreaRect& outer, int32_t thickness) {
    std::array<AreaRect, 4> bands;
    const size_t count = outlineBands(outer, thickness, bands);
    return {bands.begin(), bands.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<AreaRect> rubberBand(AreaPoint anchor, AreaPoint end) {
    return outlineBands(orderedRect(anchor, end), 1);
}

std::vector<AreaRect> crosshair(AreaPoint end, int32_t coverWidth, int32_t coverHeight) {
    std::vector<AreaRect> bands;
    bands.push_back({0, end.y, coverWidth, end.y + 1});
    // The row owns the crossing pixel, so the column is split around it, and a part that would be
    // empty at the cover's edge is left out.
    if (end.y > 0) bands.push_back({end.x, 0, end.x + 1, end.y});
    if (end.y + 1 < coverHeight) bands.push_back({end.x, end.y + 1, end.x + 1, coverHeight});
    return bands;
}

std::vector<AreaRect> windowOutline(const AreaRect& window) {
    // Growing by 2 puts the middle of the 5 pixels on the window's outermost pixel: left 100
    // covers 98 to 102.
    return outlineBands({window.left - 2, window.top - 2, window.right + 2, window.bottom + 2}, 5);
}

WindowPart windowPartAt(const AreaRect& frame, const AreaRect& client, AreaPoint pointer) {
    // The client area is tested first, so it wins where both rectangles contain the pointer.
    if (client.contains(pointer)) return WindowPart::ClientArea;
    if (frame.contains(pointer)) return WindowPart::Frame;
    return WindowPart::None;
}

}  // namespace zentrel::area
