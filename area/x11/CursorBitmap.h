#pragma once

#include <cstdint>
#include <vector>

namespace zentrel::area {

// A cursor image handed to the X side (the resource library's "CROSSCUR"): top-down rows of
// 0xAARRGGBB and the hot spot.
struct CursorBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    std::vector<uint32_t> argb;
};

}  // namespace zentrel::area
