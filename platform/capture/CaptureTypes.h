#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/PaletteEntry.h"
#include "media/Rect.h"

namespace zentrel {

// Modifier bits in the order recordings store them (`Pan Modifiers`, hot-key flags).
enum ModifierBits : uint32_t { ModAlt = 1, ModCtrl = 2, ModShift = 4 };

// The pointer right now: root position, held buttons, held modifiers.
struct PointerState {
    int32_t x = 0;
    int32_t y = 0;
    bool leftButton = false;
    bool rightButton = false;
    uint32_t modifiers = 0;  // ModifierBits: Shift 4, Ctrl 2, Alt 1
    bool operator==(const PointerState&) const = default;
};

// The cursor image shown now. Pixels are top-down rows of 0xAARRGGBB with straight
// (not premultiplied) alpha, ready to be blended with "over * a + under * (255 - a)".
struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;  // hot spot, from the image's top-left corner
    int32_t hotY = 0;
    uint32_t serial = 0;  // the display's serial of the cursor this image was first seen with
    std::string name;     // the cursor's name ("left_ptr", ...); often empty
    std::vector<uint32_t> argb;  // width * height pixels
};

}  // namespace zentrel
