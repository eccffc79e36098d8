#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrel::area {

// A point in the pixels of whatever surface the caller names (cover-window client pixels or
// root pixels).
struct AreaPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const AreaPoint&) const = default;
};

// A rectangle; right and bottom are exclusive.
struct AreaRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(AreaPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    AreaRect moved(int32_t dx, int32_t dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    bool operator==(const AreaRect&) const = default;
};

// The recorded area as the settings hold it: StartX, StartY, Width, Height.
struct StoredArea {
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const StoredArea&) const = default;
};

// The two picked corners (both inclusive, in any order) as the rectangle they span, its right
// and bottom exclusive: the same point twice is 1 by 1.
AreaRect orderedRect(AreaPoint a, AreaPoint b);

// What a pick stores: the rectangle's origin, and its size with `sizeMult4` rounding (a value
// that is not a multiple of 4 becomes ((v + 1) / 4) * 4, so 1 and 2 become 0 and 333 becomes
// 332).
StoredArea storedArea(const AreaRect& picked, bool sizeMult4);
int32_t sizeMult4Rounded(int32_t value);

// The arrow-key nudges of the moving point: one pixel, kept within 0 .. size - 1 of the cover.
enum class Nudge { None = 0, Left, Right, Up, Down };
AreaPoint nudged(AreaPoint end, Nudge nudge, int32_t coverWidth, int32_t coverHeight);

// The size label of the rubber band: its text and where it goes. `labelWidth` by
// `labelHeight` is the text's size; the label sits centred in the rectangle when it fits with
// 24 pixels to spare in either direction, else outside its upper-left corner (at the right or
// bottom edge when there is no room to the left or above), always inside the cover.
std::string labelText(AreaPoint anchor, AreaPoint end);
AreaRect labelRect(AreaPoint anchor, AreaPoint end, int32_t labelWidth, int32_t labelHeight,
                   int32_t coverWidth, int32_t coverHeight);

// A hollow rectangle `thickness` pixels wide inside `outer`, as up to four bands that never
// overlap, so that XOR-filling each of them once inverts every pixel of the outline once.
std::vector<AreaRect> outlineBands(const AreaRect& outer, int32_t thickness);
// The same into `bands`, without allocating; returns how many of them are used.
size_t outlineBands(const AreaRect& outer, int32_t thickness, std::array<AreaRect, 4>& bands);

// The one-pixel rubber band through the two corners (both inclusive).
std::vector<AreaRect> rubberBand(AreaPoint anchor, AreaPoint end);

// The crosshair through `end`: a full-width row and a full-height column, the crossing pixel
// once.
std::vector<AreaRect> crosshair(AreaPoint end, int32_t coverWidth, int32_t coverHeight);

// The window outline of window picking: 5 pixels wide, centred on the window's border.
std::vector<AreaRect> windowOutline(const AreaRect& window);

// Window picking: the pointer over the client rectangle picks the client rectangle, anywhere
// else on the frame (title bar, border) the whole frame.
enum class WindowPart { None = 0, ClientArea, Frame };
WindowPart windowPartAt(const AreaRect& frame, const AreaRect& client, AreaPoint pointer);

}  // namespace zentrel::area
