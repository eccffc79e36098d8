#pragma once

#include <cstdint>

namespace zentrel {

// A rectangle in virtual-screen (root window) pixels; right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    // Whether the rectangle (x, y, widthPx, heightPx) lies wholly inside this one.
    bool contains(std::int32_t x, std::int32_t y, std::int32_t widthPx,
                  std::int32_t heightPx) const {
        // 64-bit: a stored position may lie anywhere in the 32-bit range.
        return x >= left && y >= top && std::int64_t{x} + widthPx <= right &&
               std::int64_t{y} + heightPx <= bottom;
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace zentrel
